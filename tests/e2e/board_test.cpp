// The board pages over HTTP on the real program: the idle board and the
// redirect to the newest running game, the board of a game with its codes, the
// panel fragment that the board fetches, and the 404 answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game_steps.h"
#include "http_client.h"
#include "server_process.h"

namespace {

constexpr const char* HOST = "192.0.2.7";

// True when `part` stands in `text` exactly once.
bool _once(const std::string& text, const std::string& part) {
  const auto first = text.find(part);
  return first != std::string::npos && text.find(part, first + 1) == std::string::npos;
}

class BoardTest : public ::testing::Test {
 protected:
  explicit BoardTest(std::string host = HOST) : server_({.env = {{"VELMO_HOST", host}}}), http_(server_.client()) {}

  std::string address() const { return std::string("http://") + HOST + ":" + std::to_string(server_.port()); }

  // Starts a game and answers its id; throws when the start is refused.
  std::string start(const std::vector<std::string>& names, std::optional<std::int64_t> target = std::nullopt) {
    return std::to_string(game_id_of(start_game(http_, names, target)));
  }

  ServerProcess server_;
  HttpClient http_;
};

TEST_F(BoardTest, WithoutRunningGameTheIdleBoardLeadsToTheStartPage) {
  // No game at all, then only a finished one and an abandoned one: none is running.
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step == 0 ? "no game" : "finished and abandoned games");
    if (step == 1) {
      const std::string won = start({"Eva"}, 100);
      post_turns(http_, "/game/" + won, {150});
      const std::string left = start({"Jan"});
      ASSERT_EQ(http_.post_form("/game/" + left + "/abandon", {}).status, 302);
    }
    const Response r = http_.get("/board");
    ASSERT_EQ(r.status, 200) << r.describe();
    EXPECT_NE(r.body.find("<html"), std::string::npos);
    EXPECT_NE(r.body.find("Žádná hra neprobíhá"), std::string::npos);
    EXPECT_TRUE(_once(r.body, "<svg class=\"qr\"")) << "one code per address, VELMO_HOST gives one";
    EXPECT_NE(r.body.find("aria-label=\"QR kód s adresou " + address() + "/\""), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("href=\"" + address() + "/\""), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(HOST), std::string::npos);
    EXPECT_EQ(r.body.find("/game/"), std::string::npos) << "the idle board leads to the start page only";
  }
}

TEST_F(BoardTest, RedirectsToTheNewestRunningGame) {
  const std::string first = start({"Eva"});
  const std::string second = start({"Jan"});
  const std::string third = start({"Ola"});
  Response r = http_.get("/board");
  EXPECT_EQ(r.status, 302) << r.describe();
  EXPECT_EQ(r.header("Location"), "/board/" + third);

  ASSERT_EQ(http_.post_form("/game/" + third + "/abandon", {}).status, 302);
  r = http_.get("/board");
  EXPECT_EQ(r.status, 302) << r.describe();
  EXPECT_EQ(r.header("Location"), "/board/" + second) << "an abandoned game is not running";
  EXPECT_NE(first, second);
}

TEST_F(BoardTest, BoardOfAFinishedGameShowsItsWinnerAndItsCode) {
  const std::string id = start({"Eva", "Jan"}, 500);
  post_turns(http_, "/game/" + id, {300, 200, 400, 0});  // Eva 700 after round 2

  const Response board = http_.get("/board/" + id);
  ASSERT_EQ(board.status, 200) << board.describe();
  EXPECT_NE(board.body.find("<html"), std::string::npos);
  EXPECT_NE(board.body.find("Vítězí <strong>Eva</strong>"), std::string::npos) << board.body;
  EXPECT_EQ(board.body.find("Na tahu"), std::string::npos) << "nobody is on turn once there is a winner";
  EXPECT_NE(board.body.find("dohráno"), std::string::npos);
  EXPECT_TRUE(_once(board.body, "<svg class=\"qr\""));
  const std::string entry = address() + "/game/" + id;
  EXPECT_NE(board.body.find("aria-label=\"QR kód s adresou " + entry + "\""), std::string::npos) << board.body;
  EXPECT_NE(board.body.find("href=\"" + entry + "\""), std::string::npos);
  EXPECT_NE(board.body.find("data-address-key=\"" + std::string(HOST) + "\""), std::string::npos);
  EXPECT_NE(board.body.find("data-panel=\"/board/" + id + "/panel\""), std::string::npos);

  const Response panel = http_.get("/board/" + id + "/panel");
  ASSERT_EQ(panel.status, 200) << "the panel of a finished game keeps answering";
  EXPECT_NE(panel.body.find("Vítězí <strong>Eva</strong>"), std::string::npos);
}

TEST_F(BoardTest, PanelIsAFragmentWithTheAddressKeyAndTheVersion) {
  const RunResult version = run_velmo({"--version"});
  ASSERT_TRUE(version.out.starts_with("velmo ")) << version;
  const std::string verze = version.out.substr(6, version.out.find('\n') - 6);

  const std::string id = start({"Eva", "Jan"});
  post_turns(http_, "/game/" + id, {350});
  const Response r = http_.get("/board/" + id + "/panel");
  ASSERT_EQ(r.status, 200) << r.describe();
  EXPECT_TRUE(r.header("Content-Type").starts_with("text/html")) << r.describe();
  EXPECT_EQ(r.body.find("<html"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("<!doctype"), std::string::npos);
  EXPECT_EQ(r.body.find("<footer"), std::string::npos);
  EXPECT_EQ(r.body.find("<svg class=\"qr\""), std::string::npos) << "the codes stay outside the panel";
  EXPECT_NE(r.body.find("<svg class=\"chart\" role=\"img\""), std::string::npos) << "the race is in it";
  EXPECT_TRUE(r.body.starts_with("<section class=\"panel\"")) << r.body;
  EXPECT_NE(r.body.find("data-address-key=\"" + std::string(HOST) + "\""), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("data-verze=\"" + verze + "\""), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("Na tahu <strong>Jan</strong>"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("350"), std::string::npos);
  EXPECT_NE(r.body.find("<table class=\"sheet\">"), std::string::npos);
}

TEST_F(BoardTest, UnknownGamesAnswerNotFound) {
  start({"Eva"});
  for (const char* path : {"/board/999", "/board/999/panel", "/board/0", "/board/0/panel"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(http_.get(path).status, 404);
  }
}

TEST_F(BoardTest, NamesAreShownAsText) {
  const std::string id = start({"<b>Eva & \"Jan\"</b>", "O'Neil"});
  for (const std::string& path : {"/board/" + id, "/board/" + id + "/panel"}) {
    SCOPED_TRACE(path);
    const Response r = http_.get(path);
    ASSERT_EQ(r.status, 200) << r.describe();
    EXPECT_EQ(r.body.find("<b>"), std::string::npos);
    EXPECT_NE(r.body.find("&lt;b&gt;Eva &amp; &quot;Jan&quot;&lt;/b&gt;"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("O'Neil"), std::string::npos);
  }
}

// VELMO_HOST is taken as written, so the address itself may hold markup.
class OddHostTest : public BoardTest {
 protected:
  OddHostTest() : BoardTest("a\"b<c>&d") {}
};

TEST_F(OddHostTest, AddressIsEscapedWhereverItIsWritten) {
  const Response idle = http_.get("/board");
  const std::string id = start({"Eva"});
  for (const Response& r : {idle, http_.get("/board/" + id), http_.get("/board/" + id + "/panel")}) {
    ASSERT_EQ(r.status, 200) << r.describe();
    EXPECT_EQ(r.body.find("a\"b<c>"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("a&quot;b&lt;c&gt;&amp;d"), std::string::npos) << r.body;
  }
}

}  // namespace
