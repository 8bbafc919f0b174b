// URL building from the route table and the refusal redirect.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "web/app/routes.h"
#include "web/http/message.h"

namespace {

using web::Params;

TEST(UrlFor, FillsPathParametersAndQueriesTheRest) {
  EXPECT_EQ(web::url_for("index"), "/");
  EXPECT_EQ(web::url_for("game_view", {{"game_id", "7"}}), "/game/7");
  EXPECT_EQ(web::url_for("add_turn", {{"game_id", "12"}}), "/game/12/turn");
  EXPECT_EQ(web::url_for("index", {{"chyba", "Vyber aspoň jednoho hráče."}}),
            "/?chyba=Vyber%20aspo%C5%88%20jednoho%20hr%C3%A1%C4%8De.");
  EXPECT_EQ(web::url_for("game_view", {{"game_id", "3"}, {"chyba", "a&b=c?d#e+f"}}),
            "/game/3?chyba=a%26b%3Dc%3Fd%23e%2Bf");
  EXPECT_THROW(web::url_for("no_such_route"), std::out_of_range);
}

TEST(UrlFor, EncodedMessageDecodesBackToTheSameText) {
  const std::string message = "Každý hráč může u stolu sedět jen jednou. <b>&\"'";
  const std::string url = web::url_for("index", {{"chyba", message}});
  ASSERT_TRUE(url.starts_with("/?chyba="));
  EXPECT_EQ(web::decode_form(url.substr(2)), (Params{{"chyba", message}}));
}

TEST(Refusal, RedirectsBackWithTheMessage) {
  const web::Response to_index = web::refusal("index", std::nullopt, "Cílové skóre musí být číslo.");
  EXPECT_EQ(to_index.status, 302);
  EXPECT_EQ(to_index.headers, (std::vector<std::pair<std::string, std::string>>{
                                  {"Location", "/?chyba=C%C3%ADlov%C3%A9%20sk%C3%B3re%20mus%C3%AD%20b%C3%BDt%20%C4%8D%C3%ADslo."}}));

  const web::Response to_game = web::refusal("game_view", 42, "Zadej skóre jako číslo.");
  EXPECT_EQ(to_game.status, 302);
  ASSERT_EQ(to_game.headers.size(), 1u);
  EXPECT_EQ(to_game.headers[0].first, "Location");
  EXPECT_EQ(to_game.headers[0].second, "/game/42?chyba=Zadej%20sk%C3%B3re%20jako%20%C4%8D%C3%ADslo.");
}

}  // namespace
