// The route table and its reader: matching a request, the Allow lists, URL
// building by handler and by name, the checks of a table as it is built, the
// game a request's path names, and the refusal redirect.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "web/app/board.h"
#include "web/app/hall.h"
#include "web/app/pages.h"
#include "web/app/request.h"
#include "web/app/routes.h"
#include "web/app/waiting.h"
#include "web/http/message.h"

namespace {

using web::Params;

// A miss on the method gives no route but an Allow list of what the path takes. A miss on the path
// gives an empty list.
TEST(Routes, FindTakesMethodAndPathOrTellsWhatThePathAllows) {
  const struct {
    const char* method;
    const char* path;
    const char* route;  // the name found, or nullptr
    Params values;
    const char* allow;
  } cases[] = {
      {"GET", "/game/7", "game_view", {{"game_id", "7"}}, ""},
      {"HEAD", "/stats", "hall", {}, ""},  // HEAD is answered as GET
      {"GET", "/static/css/style.css", "static", {{"file", "css/style.css"}}, ""},
      {"GET", "/static/", "static", {{"file", ""}}, ""},
      {"POST", "/game/7", nullptr, {}, "GET, HEAD"},
      {"GET", "/game", nullptr, {}, "POST"},
      {"PUT", "/", nullptr, {}, "GET, HEAD"},
      {"GET", "/game/-1", nullptr, {}, ""},
      {"GET", "/game/7x", nullptr, {}, ""},
      {"GET", "/game/99999999999999999999", nullptr, {}, ""},  // beyond any stored id
      {"GET", "/games", nullptr, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const web::Match found = web::routes().find(c.method, c.path);
    if (c.route == nullptr) {
      EXPECT_EQ(found.route, nullptr);
    } else {
      ASSERT_NE(found.route, nullptr);
      EXPECT_EQ(found.route->name, c.route);
    }
    // Path values are empty whenever no route is found.
    EXPECT_EQ(found.path_values, c.values);
    EXPECT_EQ(found.allow, c.allow);
  }
}

// Parameters named in the pattern fill the path and the others become the query. Values are
// percent-encoded as UTF-8 bytes, so "ň" becomes %C5%88.
TEST(Routes, UrlFillsPathParametersAndQueriesTheRest) {
  const web::Routes& routes = web::routes();
  EXPECT_EQ(routes.url(&web::index), "/");
  EXPECT_EQ(routes.url(&web::game_view, {{"game_id", "7"}}), "/game/7");
  EXPECT_EQ(routes.url(&web::board_panel, {{"game_id", "12"}}), "/board/12/panel");
  EXPECT_EQ(routes.url("add_turn", {{"game_id", "12"}}), "/game/12/turn");
  // Inside a path parameter a space is encoded but the slash stays.
  EXPECT_EQ(routes.url("static", {{"file", "a b/c.js"}}), "/static/a%20b/c.js");
  EXPECT_EQ(routes.url(&web::index, {{"chyba", "Vyber aspoň jednoho hráče."}}),
            "/?chyba=Vyber%20aspo%C5%88%20jednoho%20hr%C3%A1%C4%8De.");
  // Each of &, =, ?, # and + is encoded, so the value cannot split or end the query.
  EXPECT_EQ(routes.url(&web::game_view, {{"game_id", "3"}, {"chyba", "a&b=c?d#e+f"}}),
            "/game/3?chyba=a%26b%3Dc%3Fd%23e%2Bf");
  // An unknown name throws. So does a handler with no route, as in the empty table.
  EXPECT_THROW(routes.url("no_such_route"), std::out_of_range);
  EXPECT_THROW(web::Routes({}).url(&web::hall), std::out_of_range);
}

TEST(Routes, EncodedMessageDecodesBackToTheSameText) {
  const std::string message = "Každý hráč může u stolu sedět jen jednou. <b>&\"'";
  const std::string url = web::routes().url(&web::index, {{"chyba", message}});
  ASSERT_TRUE(url.starts_with("/?chyba="));
  // Dropping "/?" leaves the query string, which must decode back to the same text.
  EXPECT_EQ(web::decode_form(url.substr(2)), (Params{{"chyba", message}}));
}

// A faulty row stops the start instead of answering its requests wrongly.
TEST(Routes, AFaultyTableIsRefusedWhenBuilt) {
  // Every faulty row is built together with this one. A taken name, a taken handler or a repeated
  // method and path are faults only against it.
  const web::Route good{"GET", "/game/<int:game_id>", "game_view", &web::game_view};
  const struct {
    web::Route row;
    const char* fault;
  } cases[] = {
      {{"DELETE", "/game/<int:game_id>", "gone", &web::index}, "unknown method"},
      {{"GET", "/game/<id>", "bare", &web::index}, "bad route pattern"},
      {{"GET", "/game/<uuid:game_id>", "uuid", &web::index}, "bad route parameter"},
      {{"GET", "/static/<path:file>/more", "inner", &web::index}, "bad route parameter"},
      {{"GET", "/game/<int:game_id", "open", &web::index}, "bad route pattern"},
      {{"GET", "/a", "", &web::index}, "no name"},
      {{"GET", "/a", "nothing", nullptr}, "no handler"},
      {{"POST", "/a", "game_view", &web::index}, "its name is taken"},
      {{"POST", "/a", "twice", &web::game_view}, "its handler serves another route"},
      {{"GET", "/game/<int:game_id>", "again", &web::index}, "another route has its method and path"},
  };
  // The same path under a different method, name and handler is a valid table.
  EXPECT_NO_THROW(web::Routes({good, {"POST", "/game/<int:game_id>", "post", &web::add_turn}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    try {
      web::Routes({good, c.row});
      ADD_FAILURE() << "built";
    } catch (const std::logic_error& e) {
      // The message must contain the fault's phrase, so each row is refused for its own reason and
      // not just for any.
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
}

// A handler asks for the game of its route's path; on a route without one the
// question is a fault, never a silent game 0. A post wakes that game's pages.
TEST(Request, TheGameOfItsPathOrAFaultOnARouteWithoutOne) {
  // The Request gets the path values that find produced, and empty query and form parameters.
  const auto request = [](std::string_view method, std::string_view path) {
    web::Match found = web::routes().find(method, path);
    return std::make_unique<web::Request>(std::string(method), std::string(path), std::move(found.path_values),
                                          Params{}, Params{});
  };
  const auto turn = request("POST", "/game/7/turn");
  EXPECT_EQ(turn->path_game_id, 7);
  EXPECT_EQ(turn->game_id(), 7);
  // A game in the path adds "game/<id>" to the "games" every post wakes.
  EXPECT_EQ(web::woken_by(turn->path_game_id), (std::vector<std::string>{"games", "game/7"}));
  const auto start = request("POST", "/game");
  EXPECT_EQ(start->path_game_id, std::nullopt);
  EXPECT_THROW(start->game_id(), std::logic_error);
  EXPECT_EQ(web::woken_by(start->path_game_id), (std::vector<std::string>{"games"}));
  // A path whose parameter is not the game still has no game.
  EXPECT_THROW(request("GET", "/player/3")->game_id(), std::logic_error);
}

TEST(Refusal, RedirectsBackWithTheMessage) {
  // The refusal is a 302 whose Location is the target plus a chyba query, encoded as url encodes
  // it.
  const web::Response to_index = web::refusal("/", "Cílové skóre musí být číslo.");
  EXPECT_EQ(to_index.status, 302);
  EXPECT_EQ(to_index.headers, (std::vector<std::pair<std::string, std::string>>{
                                  {"Location", "/?chyba=C%C3%ADlov%C3%A9%20sk%C3%B3re%20mus%C3%AD%20b%C3%BDt%20%C4%8D%C3%ADslo."}}));
  const web::Response to_game = web::refusal("/game/42", "Zadej skóre jako číslo.");
  EXPECT_EQ(to_game.headers, (std::vector<std::pair<std::string, std::string>>{
                                 {"Location", "/game/42?chyba=Zadej%20sk%C3%B3re%20jako%20%C4%8D%C3%ADslo."}}));
}

}  // namespace
