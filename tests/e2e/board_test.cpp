// The board pages over HTTP on the real program: the idle board and the
// redirect to the newest running game, the board of a game with its codes, the
// panel fragment that the board fetches, and the 404 answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game_steps.h"
#include "http_client.h"
#include "server_process.h"

namespace {

// Each test gets a server process of its own, started with VELMO_HOST set to this host, and talks
// to it through the client that process hands out. The helpers start, post_turns and post_form
// bring games into the state a test needs, and the assertions look for pieces of markup in the
// returned body. The server writes VELMO_HOST into the absolute addresses it shows, so address()
// rebuilds them from this host and the process's port. OddHostTest runs the same fixture with a
// host full of markup characters.
constexpr const char* HOST = "192.0.2.7";

// True when `part` stands in `text` exactly once.
bool _once(const std::string& text, const std::string& part) {
  // The second search starts one past the first match, so overlapping repeats also count: "aa" in
  // "aaa" is found at 0 and again at 1, which gives false.
  const auto first = text.find(part);
  return first != std::string::npos && text.find(part, first + 1) == std::string::npos;
}

class BoardTest : public ::testing::Test {
 protected:
  // server_ is declared before http_, so it is built first; http_ needs server_.client(), and
  // swapping the two member declarations would break that order.
  explicit BoardTest(std::string host = HOST) : server_({.env = {{"VELMO_HOST", host}}}), http_(server_.client()) {}

  // Always built from HOST, not from the host handed to the constructor, so it matches the server
  // only in BoardTest; OddHostTest never calls it.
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
      // A target of 100 and a single turn of 150 finishes Eva's game at once; Jan's game is then
      // abandoned, so neither counts as running.
      const std::string won = start({"Eva"}, 100);
      post_turns(http_, "/game/" + won, {150});
      const std::string left = start({"Jan"});
      ASSERT_EQ(http_.post_form("/game/" + left + "/abandon", {}).status, 302);
    }
    const Response r = http_.get("/board");
    ASSERT_EQ(r.status, 200) << r.describe();
    EXPECT_NE(r.body.find("<html"), std::string::npos);
    EXPECT_NE(r.body.find("Žádná hra neprobíhá"), std::string::npos);
    // With VELMO_HOST set there is a single address, so the idle board must draw exactly one code,
    // pointing at the start page.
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
  // The newest of the three games wins, not the first one started.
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
  // Drops the 6 characters of "velmo " and keeps the rest of the first line, up to the newline.
  const std::string verze = version.out.substr(6, version.out.find('\n') - 6);

  const std::string id = start({"Eva", "Jan"});
  post_turns(http_, "/game/" + id, {350});
  const Response r = http_.get("/board/" + id + "/panel");
  ASSERT_EQ(r.status, 200) << r.describe();
  EXPECT_TRUE(r.header("Content-Type").starts_with("text/html")) << r.describe();
  // A fragment is rendered without base.html, so the document's frame, doctype and footer must all
  // be absent.
  EXPECT_EQ(r.body.find("<html"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("<!doctype"), std::string::npos);
  EXPECT_EQ(r.body.find("<footer"), std::string::npos);
  EXPECT_EQ(r.body.find("<svg class=\"qr\""), std::string::npos) << "the codes stay outside the panel";
  EXPECT_NE(r.body.find("<svg class=\"chart\" role=\"img\""), std::string::npos) << "the race is in it";
  EXPECT_TRUE(r.body.starts_with("<section class=\"panel\"")) << r.body;
  EXPECT_NE(r.body.find("data-address-key=\"" + std::string(HOST) + "\""), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("data-verze=\"" + verze + "\""), std::string::npos) << r.body;
  // Eva took the only turn so far, 350, so Jan is next.
  EXPECT_NE(r.body.find("Na tahu <strong>Jan</strong>"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("350"), std::string::npos);
  EXPECT_NE(r.body.find("<table class=\"sheet\">"), std::string::npos);
}

TEST_F(BoardTest, EveryBoardLinksTheOtherRunningGamesAndAGamesPagesLinkOnlyItsOwnBoard) {
  const std::string table1 = start({"Eva", "Jan"});
  const std::string table2 = start({"Ola", "Petr"});
  const auto board_link = [](const std::string& game) { return "href=\"/board/" + game + "\""; };
  // Each board is checked in turn as the own game, with the other one as the game that must be
  // linked.
  for (const auto& [own, other] : {std::pair{table1, table2}, std::pair{table2, table1}}) {
    SCOPED_TRACE("board " + own);
    for (const std::string& path : {"/board/" + own, "/board/" + own + "/panel"}) {
      const Response r = http_.get(path);
      ASSERT_EQ(r.status, 200) << r.describe();
      EXPECT_NE(r.body.find(board_link(other)), std::string::npos) << path << ": " << r.body;
    }
  }
  const Response entry = http_.get("/game/" + table1);
  const auto footer = entry.body.find("<footer");
  ASSERT_NE(footer, std::string::npos);
  // The search starts at the footer, so the own board link has to appear inside or after it, not
  // only earlier in the page.
  EXPECT_NE(entry.body.find(board_link(table1), footer), std::string::npos) << "the footer's board is the game's own";
  EXPECT_EQ(entry.body.find(board_link(table2)), std::string::npos);
  EXPECT_EQ(entry.body.find("href=\"/board\""), std::string::npos) << "not whichever game is newest";
  EXPECT_NE(http_.get("/").body.find("href=\"/board\""), std::string::npos) << "other pages lead to /board";

  ASSERT_EQ(http_.post_form("/game/" + table2 + "/abandon", {}).status, 302);
  EXPECT_EQ(http_.get("/board/" + table1 + "/panel").body.find(board_link(table2)), std::string::npos)
      << "an abandoned game is not running";
}

TEST_F(BoardTest, AnIdleBoardAfterAGameWaitsForANewerOneAndNamesThoseRunning) {
  const std::string other = start({"Ola"});
  const std::string left = start({"Eva"});
  ASSERT_EQ(http_.post_form("/game/" + left + "/abandon", {}).status, 302);
  const Response panel = http_.get("/board/" + left + "/panel");
  // After the game on the board is abandoned, the panel points the board at the idle page that
  // waits for a game newer than this one.
  EXPECT_NE(panel.body.find("data-idle=\"/board?after=" + left + "\""), std::string::npos) << panel.body;
  Response idle = http_.get("/board?after=" + left);
  // The game named other was started before left, so it is not newer: the idle page answers 200
  // and only lists it instead of redirecting to it.
  ASSERT_EQ(idle.status, 200) << "game " << other << " is older: " << idle.describe();
  EXPECT_NE(idle.body.find("Žádná hra neprobíhá"), std::string::npos);
  EXPECT_NE(idle.body.find("href=\"/board/" + other + "\""), std::string::npos) << idle.body;
  const std::string newer = start({"Jan"});
  idle = http_.get("/board?after=" + left);
  EXPECT_EQ(idle.status, 302);
  EXPECT_EQ(idle.header("Location"), "/board/" + newer);
}

// The tag that the answer's ETag gives, without its quotes.
std::string _tag(const Response& r) {
  const std::string etag = r.header("ETag");
  // A header of two characters or fewer gives an empty tag, so a missing ETag fails the
  // ASSERT_FALSE below.
  return etag.size() > 2 ? etag.substr(1, etag.size() - 2) : "";
}

TEST_F(BoardTest, ARefreshThatSawItsAnswerWaitsForTheNextChangeOrTwoSeconds) {
  using Clock = std::chrono::steady_clock;
  const std::string id = start({"Eva", "Jan"});
  const auto since = [](Clock::time_point start) { return Clock::now() - start; };
  // Raised before each path's turn, to 110 and then 120, so the body search finds the value of
  // this path's own turn and not the one left over from the previous path.
  int points = 100;
  for (const std::string& path : {"/board/" + id + "/panel", "/game/" + id + "/panel"}) {
    SCOPED_TRACE(path);
    const std::string seen = _tag(http_.get(path));
    ASSERT_FALSE(seen.empty());

    auto start = Clock::now();
    // A seen tag that differs from the current one is answered at once, and the answer carries the
    // current tag.
    Response r = http_.get(path + "?seen=0123456789abcdef");
    EXPECT_LT(since(start), std::chrono::milliseconds(1500)) << "a page that shows something else is answered at once";
    EXPECT_EQ(_tag(r), seen);

    start = Clock::now();
    r = http_.get(path + "?seen=" + seen);
    // A seen tag equal to the current one holds the request for about two seconds; the bounds of
    // 1900 and 5000 ms leave room for a slow machine.
    EXPECT_GE(since(start), std::chrono::milliseconds(1900)) << "nothing changed: held";
    EXPECT_LT(since(start), std::chrono::milliseconds(5000));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(_tag(r), seen) << "and then answered as it is";

    auto waiting = std::async(std::launch::async, [&] { return http_.get(path + "?seen=" + seen); });
    // The pause lets the held request reach the server and start waiting before the turn is
    // posted.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    points += 10;
    start = Clock::now();
    ASSERT_EQ(http_.post_form("/game/" + id + "/turn", {{"value", std::to_string(points)}}).status, 302);
    r = waiting.get();
    // Measured from the post, not from the start of the held request, so the time the request
    // spent waiting is not counted.
    EXPECT_LT(since(start), std::chrono::milliseconds(1200)) << "a turn answers the waiting refresh at once";
    EXPECT_NE(_tag(r), seen);
    EXPECT_NE(r.body.find(std::to_string(points)), std::string::npos) << r.body;
  }
}

TEST_F(BoardTest, UnknownGamesAnswerNotFound) {
  start({"Eva"});
  // Only one game exists, so neither id 999 nor id 0 names a game, for the board or for its panel.
  for (const char* path : {"/board/999", "/board/999/panel", "/board/0", "/board/0/panel"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(http_.get(path).status, 404);
  }
}

TEST_F(BoardTest, NamesAreShownAsText) {
  // The names hold tags, an ampersand, double quotes and an apostrophe, so every one of the
  // escaped characters is exercised.
  const std::string id = start({"<b>Eva & \"Jan\"</b>", "O'Neil"});
  for (const std::string& path : {"/board/" + id, "/board/" + id + "/panel"}) {
    SCOPED_TRACE(path);
    const Response r = http_.get(path);
    ASSERT_EQ(r.status, 200) << r.describe();
    EXPECT_EQ(r.body.find("<b>"), std::string::npos);
    EXPECT_NE(r.body.find("&lt;b&gt;Eva &amp; &quot;Jan&quot;&lt;/b&gt;"), std::string::npos) << r.body;
    // The apostrophe is escaped too, so the name never appears as it was written.
    EXPECT_EQ(r.body.find("O'Neil"), std::string::npos);
  }
}

// VELMO_HOST is taken as written, so the address itself may hold markup.
class OddHostTest : public BoardTest {
 protected:
  // The host holds a double quote, both angle brackets and an ampersand, so it would break
  // attributes and markup if written unescaped.
  OddHostTest() : BoardTest("a\"b<c>&d") {}
};

TEST_F(OddHostTest, AddressIsEscapedWhereverItIsWritten) {
  const Response idle = http_.get("/board");
  const std::string id = start({"Eva"});
  // idle was fetched before any game existed, so the idle board is checked along with the board
  // and the panel of the new game.
  for (const Response& r : {idle, http_.get("/board/" + id), http_.get("/board/" + id + "/panel")}) {
    ASSERT_EQ(r.status, 200) << r.describe();
    EXPECT_EQ(r.body.find("a\"b<c>"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("a&quot;b&lt;c&gt;&amp;d"), std::string::npos) << r.body;
  }
}

}  // namespace
