// The start page and the entry page of a game, and the frame they run in,
// through the real executable over HTTP with a real database file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game_steps.h"
#include "http_client.h"
#include "server_process.h"

namespace {

namespace fs = std::filesystem;

const std::string NO_PLAYERS = "Vyber aspoň jednoho hráče.";
const std::string BAD_TARGET = "Cílové skóre musí být číslo.";
const std::string BAD_VALUE = "Zadej skóre jako číslo.";
const std::string TWICE = "Každý hráč může u stolu sedět jen jednou.";
const std::string TOO_LONG = "Jméno hráče může mít nejvýš 60 znaků.";
const std::string TOO_MANY = "U stolu může sedět nejvýš 20 hráčů.";

const EnvOverrides FORCED_HOST{{"VELMO_HOST", "127.0.0.1"}};

struct GameRecord {
  std::int64_t final_score = 0;
  std::string status;
  std::string winner;  // empty when winner_id is NULL
  bool finished_at = false;
};

// Reads the whole file as raw bytes so the served stylesheet can be compared byte for byte; binary
// mode leaves line endings untouched. A file that cannot be opened gives an empty string.
std::string _read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Counts occurrences that do not overlap: each search resumes just past the previous match, so
// "aa" is found once in "aaa".
std::size_t _count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Each test gets its own server process and a client bound to it. The helpers read the database
// file directly and read-only, so checks on what was stored do not depend on the pages that show
// it.
class Pages : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so the server has to be declared before the
  // client it hands out.
  ServerProcess server{{.env = FORCED_HOST}};
  HttpClient http = server.client();

  // Starts a game to 300 and gives its id; throws when the start is refused.
  std::int64_t _start(const std::vector<std::string>& names) { return game_id_of(start_game(http, names, 300)); }

  // Posts one score as the form field value and returns the raw response, so callers can check
  // both refusals and redirects.
  Response _turn(std::int64_t game, const std::string& value) {
    return http.post_form("/game/" + std::to_string(game) + "/turn", {{"value", value}});
  }

  // Posts several scores in order; each one goes to whichever player is on turn when it arrives.
  void _turns(std::int64_t game, const std::vector<std::int64_t>& values) {
    post_turns(http, "/game/" + std::to_string(game), values);
  }

  // A non-fatal check on the status; the body is returned even when the status is not 200, so the
  // checks that follow still run and report.
  std::string _page(const std::string& path) {
    const auto r = http.get(path);
    EXPECT_EQ(r.status, 200) << path << ": " << r.describe();
    return r.body;
  }

  // The stored turns of a game, read straight from the file.
  std::vector<StoredTurn> _stored_turns(std::int64_t game) const {
    // A fresh read-only connection for each call; it closes on return, so no handle of the test's
    // own lingers between the server's requests.
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
    return stored_turns(db, game);
  }

  GameRecord _stored_game(std::int64_t game) const {
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
    // The LEFT JOIN keeps the game row when winner_id is NULL, and COALESCE turns the missing name
    // into an empty string.
    SQLite::Statement q(db,
                        "SELECT g.final_score, g.status, COALESCE(p.name, ''), g.finished_at IS NOT NULL "
                        "FROM games g LEFT JOIN players p ON p.id = g.winner_id WHERE g.id = ?");
    q.bind(1, game);
    // An unknown id records a failure and returns a default record (score 0, empty status), so the
    // test goes on and reports its other checks.
    if (!q.executeStep()) {
      ADD_FAILURE() << "no game " << game;
      return {};
    }
    // The IS NOT NULL column arrives as the integer 0 or 1.
    return {q.getColumn(0).getInt64(), q.getColumn(1).getString(), q.getColumn(2).getString(),
            q.getColumn(3).getInt() != 0};
  }

  std::vector<std::string> _seats(std::int64_t game) const {
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
    // Names come back in seat order, which is the order of play.
    SQLite::Statement q(db,
                        "SELECT p.name FROM game_players s JOIN players p ON p.id = s.player_id "
                        "WHERE s.game_id = ? ORDER BY s.seat");
    q.bind(1, game);
    std::vector<std::string> names;
    while (q.executeStep()) names.push_back(q.getColumn(0).getString());
    return names;
  }

  std::int64_t _count_rows(const std::string& table) const {
    // Returns 0 without touching the file when it does not exist yet, because a read-only open
    // would fail there. This lets a test show that nothing was stored even when the server never
    // created the database.
    if (!fs::exists(server.db_path())) return 0;
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT count(*) FROM " + table).getInt64();
  }

  // The files of the database that the server process holds open right now,
  // beyond those of the connection that the store keeps open on it between
  // requests: the file, its log and the log's index, and the file once more,
  // which SQLite keeps for its next connection while another one holds a lock
  // on the file (under Wine, the index once more, for its mapping). A
  // request's connection left open adds a log of its own.
  std::vector<std::string> _open_db_files() const {
    std::vector<std::string> open;
    // Resolved to an absolute canonical path so it matches the targets of the /proc descriptor
    // links, which are absolute.
    const std::string db = fs::weakly_canonical(server.db_path()).string();
    // How many descriptors of each file the store may hold open. Each matching descriptor uses up
    // one allowance, and whatever is left over is reported; for example, a third descriptor on the
    // main file lands in the result.
    std::map<std::string, int> kept = {{db, 2}, {db + "-wal", 1}, {db + "-shm", under_wine() ? 2 : 1}};
    // A Linux interface: each entry under /proc/<pid>/fd is a symlink to the file behind that
    // descriptor.
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(server.pid()) + "/fd")) {
      std::error_code error;
      const auto target = fs::read_symlink(entry.path(), error).string();
      // Descriptors that close between listing and reading, or that point elsewhere (sockets,
      // other files), are skipped. The prefix test also matches the -wal and -shm files and any
      // other file named after the database.
      if (error || !target.starts_with(db)) continue;
      // operator[] inserts 0 for a name missing from the map, so a file with no allowance always
      // goes to the result.
      if (kept[target] > 0) --kept[target];
      else open.push_back(target);
    }
    return open;
  }
};

// The refusal message of a redirect; absent when the Location has no chyba.
std::optional<std::string> _chyba(const Response& r) { return query_param(r.header("Location"), "chyba"); }

// Covers bad ids, an id past the 64-bit range, wrong case, stray slashes and path traversal
// through the static folder, both plain and percent-encoded.
TEST_F(Pages, PathsThatNameNoRouteAnswer404WithoutOpeningTheDatabase) {
  for (const std::string path :
       {"/nope", "/game/abc", "/game/-1", "/game/1.5", "/game/+1", "/game/1/", "/GAME/1", "/game//turn",
        "/index.html", "/static/", "/static/missing.css", "/static/../CMakeLists.txt",
        "/static/..%2F..%2Fsrc%2Fmain.cpp", "/static/%2e%2e/templates/base.html",
        "/static/../../../../../../etc/passwd", "/game/99999999999999999999999"}) {
    const auto r = http.get(path);
    EXPECT_EQ(r.status, 404) << path << ": " << r.describe();
  }
  // Malformed game ids on the POST routes answer 404 as well, even with a value that would
  // otherwise be accepted.
  for (const std::string path : {"/game/abc/turn", "/game/-1/turn", "/game/1.5/undo", "/game/x/abandon"}) {
    const auto r = http.post_form(path, {{"value", "5"}});
    EXPECT_EQ(r.status, 404) << path << ": " << r.describe();
  }
  // The database file still does not exist, so every one of these paths was turned away before the
  // store was reached.
  EXPECT_FALSE(fs::exists(server.db_path())) << "a request that needs no database opened one";
}

TEST_F(Pages, WrongMethodAnswers405WithTheAllowedOnes) {
  // Each case gives the method used, the path, and a method that must be listed in Allow; the
  // method used must not be listed.
  const struct {
    bool post;
    std::string path, allowed;
  } cases[] = {
      {false, "/game", "POST"},          {true, "/", "GET"},          {false, "/game/1/turn", "POST"},
      {false, "/game/1/undo", "POST"},   {false, "/game/1/abandon", "POST"}, {true, "/game/1", "GET"},
      {true, "/static/style.css", "GET"},
  };
  for (const auto& c : cases) {
    const auto r = c.post ? http.post_form(c.path, {}) : http.get(c.path);
    SCOPED_TRACE(std::string(c.post ? "POST " : "GET ") + c.path);
    EXPECT_EQ(r.status, 405) << r.describe();
    const std::string allow = r.header("Allow");
    EXPECT_NE(allow.find(c.allowed), std::string::npos) << allow;
    EXPECT_EQ(allow.find(c.post ? "POST" : "GET"), std::string::npos) << allow;
  }
  // None of the 405 answers opened the database either.
  EXPECT_FALSE(fs::exists(server.db_path()));
}

TEST_F(Pages, StylesheetIsServedAndHeadAnswersLikeGet) {
  const auto css = http.get("/static/style.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_TRUE(css.header("Content-Type").starts_with("text/css")) << css.header("Content-Type");
  // Compared with the file in the source tree, so the server sends it unchanged.
  EXPECT_EQ(css.body, _read(fs::path(VELMO_SOURCE_DIR) / "src/static/style.css"));

  // HEAD must give the same status, Content-Type and Content-Length as GET, with an empty body.
  for (const std::string path : {"/", "/static/style.css"}) {
    SCOPED_TRACE(path);
    const auto get = http.get(path);
    const auto head = http.head(path);
    EXPECT_EQ(head.status, 200) << head.describe();
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.header("Content-Type"), get.header("Content-Type"));
    EXPECT_EQ(head.header("Content-Length"), std::to_string(get.body.size()));
  }
  // A phone keeps the file and asks again with its tag: 304 and no body while it is the same.
  const std::string etag = css.header("ETag");
  // A quoted tag with at least one character between the quotes.
  EXPECT_TRUE(etag.size() > 2 && etag.front() == '"' && etag.back() == '"') << etag;
  // no-cache lets the phone keep a copy but makes it revalidate every time, which is why the 304
  // cases matter.
  EXPECT_EQ(css.header("Cache-Control"), "no-cache");
  // The same tag, the weak form of it, a list that contains it, and the wildcard all match;
  // another tag or an empty header does not. Every answer carries the tag.
  const struct {
    std::string if_none_match;
    int status;
  } revalidations[] = {
      {etag, 304}, {"W/" + etag, 304}, {"\"other\", " + etag, 304}, {"*", 304}, {"\"other\"", 200}, {"", 200},
  };
  for (const auto& c : revalidations) {
    SCOPED_TRACE(c.if_none_match);
    const auto again = http.get("/static/style.css", {{"If-None-Match", c.if_none_match}});
    EXPECT_EQ(again.status, c.status) << again.describe();
    EXPECT_EQ(again.body, c.status == 304 ? "" : css.body);
    EXPECT_EQ(again.header("ETag"), etag);
  }
  EXPECT_EQ(http.get("/", {{"If-None-Match", "*"}}).status, 200) << "a page has no tag to match";
  // HEAD on a missing game gives 404 with no body.
  const auto missing = http.head("/game/77");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "");
}

TEST_F(Pages, StartIsRefusedWithItsMessageAndStoresNoGame) {
  const struct {
    FormFields fields;
    std::string message;
  } cases[] = {
      {{}, NO_PLAYERS},
      {{{"final_score", "500"}}, NO_PLAYERS},
      {{{"player", ""}, {"player", "   "}, {"player", "\t"}}, NO_PLAYERS},
      {{{"player", "  "}, {"final_score", "abc"}}, NO_PLAYERS},  // the players are looked at first
      {{{"player", "Eva"}, {"final_score", "10 000"}}, BAD_TARGET},
      {{{"player", "Eva"}, {"final_score", "1e4"}}, BAD_TARGET},
      {{{"player", "Eva"}, {"final_score", "1.5"}}, BAD_TARGET},
      {{{"player", "Eva"}, {"final_score", "1,5"}}, BAD_TARGET},
      {{{"player", "Eva"}, {"final_score", "  "}}, BAD_TARGET},
      {{{"player", "Eva"}, {"final_score", "deset"}}, BAD_TARGET},
      {{{"player", "Eva"}, {"final_score", "9223372036854775808"}}, BAD_TARGET},
      {{{"player", "Eva"}, {"final_score", "-9223372036854775809"}}, BAD_TARGET},
      // Past the most points a total may have, so what a total lacks of it would not fit.
      {{{"player", "Eva"}, {"final_score", "1000000000000000001"}}, BAD_TARGET},
      {{{"player", "Eva"}, {"final_score", "-9223372036854775808"}}, BAD_TARGET},
  };
  // Every case redirects to the start page, and its chyba parameter decodes to exactly the
  // expected message.
  for (const auto& c : cases) {
    SCOPED_TRACE(form_encode(c.fields));
    const auto r = http.post_form("/game", c.fields);
    EXPECT_EQ(r.status, 302) << r.describe();
    EXPECT_TRUE(r.header("Location").starts_with("/?chyba=")) << r.header("Location");
    EXPECT_EQ(_chyba(r), c.message);
  }
  // After all cases no game or player row exists; this also holds if the file was never created.
  EXPECT_EQ(_count_rows("games"), 0);
  EXPECT_EQ(_count_rows("players"), 0);

  // The message is shown, as text, on the page the redirect leads to.
  const auto refused = http.post_form("/game", {});
  const std::string page = _page(refused.header("Location"));
  EXPECT_NE(page.find(NO_PLAYERS), std::string::npos);
  EXPECT_EQ(_page("/").find(NO_PLAYERS), std::string::npos) << "the message outlived its redirect";
}

std::string _repeat(const std::string& piece, int times) {
  // A count of zero or less gives an empty string.
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Names H1 to Hcount are all distinct, so no case runs into the refusal for the same player twice.
FormFields _players(int count) {
  FormFields fields;
  for (int i = 1; i <= count; ++i) fields.emplace_back("player", "H" + std::to_string(i));
  return fields;
}

TEST_F(Pages, NamesAndTablesPastTheLimitsAreRefusedAndStoreNothing) {
  // 1 + 58 + 1 = 60 characters but 2 + 116 + 4 = 122 bytes, so a limit counted in bytes would
  // refuse it.
  const std::string sixty = "Ž" + _repeat("ž", 58) + "\U0001F3B2";  // characters, not bytes, are counted
  FormFields twenty_and_blanks = _players(20);
  // Two blank names are put in after the third field, giving 22 fields but only 20 names; blanks
  // do not count toward the limit.
  twenty_and_blanks.insert(twenty_and_blanks.begin() + 3, {{"player", ""}, {"player", " "}});
  const struct {
    FormFields fields;
    std::optional<std::string> refusal;
  } cases[] = {
      {{{"player", "Eva"}, {"player", sixty + "ž"}}, TOO_LONG},
      {{{"player", "Eva"}, {"player", std::string(60000, 'a')}}, TOO_LONG},  // the body may hold 64 KiB
      {{{"player", "Eva"}, {"player", "Ž" + _repeat("ž", 49) + "  \t  " + _repeat("ž", 10)}}, TOO_LONG},
      {_players(21), TOO_MANY},
      {_players(2500), TOO_MANY},
      {{{"player", "Eva"}, {"player", "  " + sixty + " \t"}}, std::nullopt},
      {twenty_and_blanks, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(form_encode(c.fields).substr(0, 200));
    // Counted before each post, so a refusal shows no change even after earlier accepted cases
    // have added rows.
    const std::int64_t games = _count_rows("games"), players = _count_rows("players");
    const auto r = http.post_form("/game", c.fields);
    ASSERT_EQ(r.status, 302) << r.describe();
    EXPECT_EQ(_chyba(r), c.refusal);
    if (c.refusal) {
      EXPECT_TRUE(r.header("Location").starts_with("/?chyba=")) << r.header("Location");
      EXPECT_NE(_page(r.header("Location")).find(*c.refusal), std::string::npos);
      EXPECT_EQ(_count_rows("games"), games);
      EXPECT_EQ(_count_rows("players"), players);
    } else {
      // Only the two accepted cases get here: two seats for the trimmed 60-character name, or
      // twenty seats once the blanks are dropped.
      const auto seats = _seats(game_id_of(r.header("Location")));
      EXPECT_TRUE(seats.size() == 2 || seats.size() == 20) << seats.size();
      if (seats.size() == 2) {
        EXPECT_EQ(seats[1], sixty);
      }
    }
  }
  // The start page asks for no more than the server takes.
  const std::string start = _page("/");
  // There is at least one player input, and there are as many maxlength="60" attributes as player
  // inputs.
  EXPECT_GT(_count(start, "type=\"text\" name=\"player\""), 0u);
  EXPECT_EQ(_count(start, "type=\"text\" name=\"player\""), _count(start, "maxlength=\"60\""));
}

TEST_F(Pages, SamePlayerTwiceIsRefusedButTheNewNameIsKept) {
  // " eva " is trimmed and matched to Eva without regard to case, so both fields name one player.
  const auto r = http.post_form("/game", {{"player", "Eva"}, {"player", " eva "}});
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(_chyba(r), TWICE);
  EXPECT_EQ(_count_rows("games"), 0);
  const std::string page = _page(r.header("Location"));
  EXPECT_NE(page.find(TWICE), std::string::npos);
  // The game is refused, yet Eva is now a known player whom the start page offers.
  EXPECT_NE(page.find("value=\"Eva\""), std::string::npos) << "Eva is not offered among the known players";
}

TEST_F(Pages, StartTakesTheTargetAndTheSeatsAsPosted) {
  const struct {
    FormFields fields;
    std::int64_t target;
    std::vector<std::string> seats;
  } cases[] = {
      {{{"player", "Eva"}}, 10000, {"Eva"}},
      {{{"player", "Eva"}, {"final_score", ""}}, 10000, {"Eva"}},
      {{{"player", "Eva"}, {"final_score", " 500 "}}, 500, {"Eva"}},
      {{{"player", "Eva"}, {"final_score", "+5"}}, 5, {"Eva"}},
      {{{"player", "Eva"}, {"final_score", "-7"}}, -7, {"Eva"}},
      {{{"player", "Eva"}, {"final_score", "0"}}, 0, {"Eva"}},
      {{{"player", "Eva"}, {"final_score", "-1000000000000000000"}}, -1'000'000'000'000'000'000, {"Eva"}},
      {{{"player", "Eva"}, {"player", "   "}, {"player", "Adam"}}, 10000, {"Eva", "Adam"}},
      {{{"player", "Cyril"}, {"player", "eva"}, {"player", "  Bára   Malá "}}, 10000, {"Cyril", "Eva", "Bára Malá"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(form_encode(c.fields));
    const auto r = http.post_form("/game", c.fields);
    ASSERT_EQ(r.status, 302) << r.describe();
    const std::string location = r.header("Location");
    ASSERT_TRUE(location.starts_with("/game/")) << location;
    // substr(6) skips "/game/"; the round trip on the next line confirms that nothing follows the
    // id.
    const std::int64_t id = std::stoll(location.substr(6));
    EXPECT_EQ(location, "/game/" + std::to_string(id));
    EXPECT_EQ(_stored_game(id).final_score, c.target);
    EXPECT_EQ(_stored_game(id).status, "probíhá");
    EXPECT_EQ(_seats(id), c.seats);
    // The first seat is on turn in a new game.
    EXPECT_EQ(player_on_turn(_page(location)), c.seats.front());
  }
}

TEST_F(Pages, TurnValuesAreRefusedWithTheirMessageAndNothingStored) {
  const auto game = _start({"Eva", "Adam"});
  const std::string entry = "/game/" + std::to_string(game);
  // Empty, blank, decimal, grouped, exponent, trailing text, a doubled sign, and one past either
  // end of the 64-bit range.
  for (const std::string value :
       {"", "   ", "abc", "1.5", "10 000", "1e4", "5a", "++5", "9223372036854775808", "-9223372036854775809"}) {
    SCOPED_TRACE("'" + value + "'");
    const auto r = _turn(game, value);
    EXPECT_EQ(r.status, 302) << r.describe();
    EXPECT_TRUE(r.header("Location").starts_with(entry + "?chyba=")) << r.header("Location");
    EXPECT_EQ(_chyba(r), BAD_VALUE);
  }
  // A form with no value field gets the same message.
  const auto missing = http.post_form(entry + "/turn", {});
  EXPECT_EQ(_chyba(missing), BAD_VALUE);
  EXPECT_TRUE(_stored_turns(game).empty());

  // The refused page shows the message and Eva still on turn; the entry page without the parameter
  // does not show it.
  const auto refused = _turn(game, "x");
  const std::string page = _page(refused.header("Location"));
  EXPECT_NE(page.find(BAD_VALUE), std::string::npos);
  EXPECT_EQ(player_on_turn(page), "Eva");
  EXPECT_EQ(_page(entry).find(BAD_VALUE), std::string::npos);

  // Accepted forms, in the seat order.
  for (const std::string value : {" 50 ", "+60", "-7", "0"}) {
    const auto r = _turn(game, value);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header("Location"), entry) << value;
  }
  // Seat name, round, points and a flag that is true only on a turn that wiped the total; the
  // rounds go Eva 1, Adam 1, Eva 2, Adam 2.
  EXPECT_EQ(_stored_turns(game), (std::vector<StoredTurn>{
                                     {"Eva", 1, 50, false}, {"Adam", 1, 60, false}, {"Eva", 2, -7, false}, {"Adam", 2, 0, false}}));
}

// Points up to the most a total may have are stored and shown exactly; a turn
// past them, or one taking a total past them, is refused with the turn's
// message, and no page shows a total that wrapped or stuck at the 64-bit edge.
TEST_F(Pages, PointsAtTheEdgeAreShownExactlyAndPastItRefused) {
  // start_game returns the entry path; the target is 10^18.
  const std::string entry = start_game(http, {"Eva", "Adam"}, 1'000'000'000'000'000'000);
  const auto game = game_id_of(entry);
  // 10^18 − 1 for Eva, then −10^18 for Adam; both are stored.
  EXPECT_EQ(_turn(game, "999999999999999999").header("Location"), entry);
  EXPECT_EQ(_turn(game, "-1000000000000000000").header("Location"), entry);
  // "2" is refused because Eva's total would become 10^18 − 1 + 2 = 10^18 + 1, past the limit. The
  // other three are each past it on their own.
  for (const std::string value : {"2", "1000000000000000001", "9223372036854775807", "-9223372036854775808"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(_chyba(_turn(game, value)), BAD_VALUE);
  }
  // None of the refused values was stored.
  EXPECT_EQ(_stored_turns(game), (std::vector<StoredTurn>{{"Eva", 1, 999'999'999'999'999'999, false},
                                                          {"Adam", 1, -1'000'000'000'000'000'000, false}}));
  // Totals are written in groups of three joined by no-break spaces: Eva 999 999 999 999 999 999
  // and Adam −1 000 000 000 000 000 000.
  const std::string nbsp = "\u00a0";
  const std::string eva = "999" + nbsp + "999" + nbsp + "999" + nbsp + "999" + nbsp + "999" + nbsp + "999";
  const std::string adam = "-1" + nbsp + "000" + nbsp + "000" + nbsp + "000" + nbsp + "000" + nbsp + "000" + nbsp + "000";
  // The phone's entry page, the board's panel and the statistics page; the exact totals are
  // checked only on the first two.
  for (const std::string& path : {entry, "/board/" + std::to_string(game) + "/panel", std::string("/stats")}) {
    SCOPED_TRACE(path);
    const std::string page = _page(path);
    if (path != "/stats") {
      EXPECT_NE(page.find(eva), std::string::npos);
      EXPECT_NE(page.find(adam), std::string::npos);
    }
    // Both 64-bit limits begin 9 223 372, so this group would appear in any total that wrapped
    // around or stuck at the limit.
    EXPECT_EQ(page.find("223" + nbsp + "372"), std::string::npos) << "a total at the 64-bit edge";
  }
}

TEST_F(Pages, MissingGamesAnswer404AndUndoOrAbandonOfThemChangeNothing) {
  // On a fresh database game 1 does not exist.
  EXPECT_EQ(http.get("/game/1").status, 404);
  EXPECT_EQ(_turn(1, "50").status, 404);
  EXPECT_EQ(_turn(1, "abc").status, 404) << "the game is looked up before the value";
  // Undo of a missing game still redirects to that game's page, which then answers 404; abandon
  // redirects to the start page. No game row appears.
  const auto undo = http.post_form("/game/1/undo", {});
  EXPECT_EQ(undo.status, 302);
  EXPECT_EQ(undo.header("Location"), "/game/1");
  EXPECT_EQ(http.get(undo.header("Location")).status, 404);
  const auto abandon = http.post_form("/game/1/abandon", {});
  EXPECT_EQ(abandon.status, 302);
  EXPECT_EQ(abandon.header("Location"), "/");
  EXPECT_EQ(_count_rows("games"), 0);

  // Undo in a game with no turns leaves it running, with the first seat still on turn.
  const auto game = _start({"Eva"});
  const auto empty_undo = http.post_form("/game/" + std::to_string(game) + "/undo", {});
  EXPECT_EQ(empty_undo.header("Location"), "/game/" + std::to_string(game));
  EXPECT_EQ(_stored_game(game).status, "probíhá");
  EXPECT_EQ(player_on_turn(_page("/game/" + std::to_string(game))), "Eva");
}

TEST_F(Pages, WholeGameWithAWipeAnUndoneWinAndAWinner) {
  const auto game = _start({"Eva", "Adam"});
  const std::string entry = "/game/" + std::to_string(game);
  // Eva scores 100 and then three zeros, the third wiping her total in round 4.
  _turns(game, {100, 50, 0, 60, 0, 70, 0});
  EXPECT_EQ(player_on_turn(_page(entry)), "Adam");
  // 180 + 999 = 1179 reaches the 300 target, and the game is finished with Adam as winner.
  _turns(game, {999});  // a slip that wins the game at once
  EXPECT_EQ(_stored_game(game).status, "dohráno");
  EXPECT_EQ(_stored_game(game).winner, "Adam");
  EXPECT_TRUE(_stored_game(game).finished_at);

  // Undo removes the winning turn: the game is running again, with no winner and no finish time,
  // and Adam on turn.
  const auto undo = http.post_form(entry + "/undo", {});
  EXPECT_EQ(undo.status, 302);
  EXPECT_EQ(undo.header("Location"), entry);
  const GameRecord reopened = _stored_game(game);
  EXPECT_EQ(reopened.status, "probíhá");
  EXPECT_EQ(reopened.winner, "");
  EXPECT_FALSE(reopened.finished_at);
  EXPECT_EQ(player_on_turn(_page(entry)), "Adam");

  // Adam 50 + 60 + 70 + 80 + 150 = 410; Eva restarts from 0 after the wipe, so her total is just
  // the 200.
  _turns(game, {80, 200, 150});  // Adam 410 against Eva's 200 after round 5
  EXPECT_EQ(_stored_turns(game), (std::vector<StoredTurn>{{"Eva", 1, 100, false},
                                                       {"Adam", 1, 50, false},
                                                       {"Eva", 2, 0, false},
                                                       {"Adam", 2, 60, false},
                                                       {"Eva", 3, 0, false},
                                                       {"Adam", 3, 70, false},
                                                       {"Eva", 4, 0, true},
                                                       {"Adam", 4, 80, false},
                                                       {"Eva", 5, 200, false},
                                                       {"Adam", 5, 150, false}}));
  const GameRecord won = _stored_game(game);
  EXPECT_EQ(won.status, "dohráno");
  EXPECT_EQ(won.winner, "Adam");
  EXPECT_TRUE(won.finished_at);

  // The winner paragraph, up to its closing tag, names Adam.
  const std::string page = _page(entry);
  const auto winner = page.find("class=\"winner\"");
  ASSERT_NE(winner, std::string::npos) << page;
  EXPECT_NE(page.substr(winner, page.find("</p>", winner) - winner).find("Adam"), std::string::npos);
  // Nobody is on turn, and there is no score input.
  EXPECT_EQ(player_on_turn(page), "");
  EXPECT_EQ(page.find("name=\"value\""), std::string::npos) << "a finished game still takes turns";
  // The three struck turns are Eva's scores before the wipe, including 100; the wiping turn itself
  // is marked once with the reset class.
  EXPECT_EQ(_count(page, "<s>"), 3u) << "Eva's turns of rounds 1 to 3 are struck";
  EXPECT_NE(page.find("<s>100</s>"), std::string::npos);
  EXPECT_EQ(_count(page, "class=\"reset\""), 1u);
  EXPECT_NE(page.find("410"), std::string::npos);

  // A won game: a number is dropped without a word, a non-number is still refused.
  const auto late = _turn(game, "500");
  EXPECT_EQ(late.status, 302);
  EXPECT_EQ(late.header("Location"), entry);
  const auto late_text = _turn(game, "abc");
  EXPECT_EQ(_chyba(late_text), BAD_VALUE);
  EXPECT_EQ(_stored_turns(game).size(), 10u);
  EXPECT_EQ(_stored_game(game).status, "dohráno");
  // After the whole game the server holds no database descriptors beyond the allowed ones.
  EXPECT_TRUE(_open_db_files().empty()) << _open_db_files().front();
}

// The entry page and the fragment it refreshes itself from are asked for anew
// every time, and every form on them carries the count of stored turns.
TEST_F(Pages, EntryPageAndItsRefreshCarryTheCountAndAreNeverCached) {
  const auto game = _start({"Eva", "Adam"});
  const std::string entry = "/game/" + std::to_string(game);
  _turns(game, {1500});
  // The vraceno parameter carries markup that has to come back escaped in the note about the
  // undone turn.
  const auto page = http.get(entry + "?vraceno=" + url_encode("Jan <b>350</b>"));
  ASSERT_EQ(page.status, 200) << page.describe();
  EXPECT_EQ(page.header("Cache-Control"), "no-store");
  // The turn, zero and undo forms each carry turns=1, the number of stored turns.
  EXPECT_EQ(_count(page.body, "name=\"turns\" value=\"1\""), 3u) << "turn, zero and undo forms";
  // The undo button names the last turn: its player, the points grouped with a no-break space, and
  // its round.
  EXPECT_NE(page.body.find("↶ Vrátit tah: Eva 1\u00a0500 (1. kolo)"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("Vrácen tah: Jan &lt;b&gt;350&lt;/b&gt;"), std::string::npos);

  // The panel is a no-store fragment carrying the same turn count and showing Adam on turn; it has
  // no note about an undone turn because this request carries no parameter.
  const auto panel = http.get(entry + "/panel");
  ASSERT_EQ(panel.status, 200) << panel.describe();
  EXPECT_EQ(panel.header("Cache-Control"), "no-store");
  EXPECT_EQ(panel.body.find("<html"), std::string::npos) << "a fragment, not a page";
  EXPECT_NE(panel.body.find("data-turns=\"1\""), std::string::npos);
  EXPECT_EQ(player_on_turn(panel.body), "Adam");
  EXPECT_EQ(panel.body.find("Vrácen tah"), std::string::npos);

  // A missing game's panel answers 404, and the panel accepts only GET.
  EXPECT_EQ(http.get("/game/99/panel").status, 404);
  EXPECT_EQ(http.post_form(entry + "/panel", {}).status, 405);
}

TEST_F(Pages, MarkupInNamesAndMessagesIsShownAsText) {
  // A name holding all five characters with a meaning in markup.
  const std::string name = "Eva<b>&\"'";
  const auto game = _start({name, "Adam"});
  const std::string escaped = "Eva&lt;b&gt;&amp;&quot;";
  const auto shown_as_text = [&](const std::string& page, const std::string& where) {
    EXPECT_EQ(page.find("Eva<b>"), std::string::npos) << where;
    // The single quote may be escaped in either of its two common forms.
    EXPECT_TRUE(page.find(escaped + "&apos;") != std::string::npos || page.find(escaped + "&#39;") != std::string::npos)
        << where;
  };
  shown_as_text(_page("/"), "start page");
  shown_as_text(_page("/game/" + std::to_string(game)), "entry page");
  // The database keeps the raw name; escaping happens only when a page is written.
  EXPECT_EQ(_seats(game).front(), name);

  const std::string chyba = "<script>alert(1)</script>";
  // A chyba parameter is escaped on both the start page and the entry page.
  const std::string page = _page("/?chyba=" + url_encode(chyba));
  EXPECT_EQ(page.find(chyba), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  const std::string entry = _page("/game/" + std::to_string(game) + "?chyba=" + url_encode(chyba));
  EXPECT_EQ(entry.find(chyba), std::string::npos);
  EXPECT_NE(entry.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}

TEST_F(Pages, StartPageOffersTheNewestRunningGameAndListsTheOthersUntilTheyAreAbandoned) {
  // With no games there is no game link at all.
  EXPECT_EQ(_page("/").find("href=\"/game/"), std::string::npos);
  const auto older = _start({"Eva", "Jan"});
  _turns(older, {100, 50});  // Eva on turn in round 2
  // Ola alone scores 400 against the target of 300, so the game is finished at once and is not
  // running.
  const auto won = _start({"Ola"});
  _turns(won, {400});
  const auto newer = _start({"Adam"});
  const auto link = [](std::int64_t game) { return "href=\"/game/" + std::to_string(game) + "\""; };
  std::string page = _page("/");
  // The newest running game is offered by its number, and the others are listed under a heading
  // that follows it.
  EXPECT_NE(page.find("Pokračovat v rozehrané hře č. " + std::to_string(newer)), std::string::npos) << page;
  const auto others = page.find("Další rozehrané hry");
  ASSERT_NE(others, std::string::npos) << page;
  EXPECT_LT(page.find(link(newer)), others) << "the newest is offered first";
  const auto listed = page.find(link(older));
  ASSERT_NE(listed, std::string::npos) << "every running game can be found";
  EXPECT_GT(listed, others);
  // The listed game shows its players in seat order and its current round.
  EXPECT_NE(page.find("Eva, Jan", listed), std::string::npos) << "with its players";
  EXPECT_NE(page.find("2. kolo", listed), std::string::npos) << "and its round";
  EXPECT_EQ(page.find(link(won)), std::string::npos) << "a finished game is not running";

  // Abandoning the newest game makes the older one the offered game, and the heading for others
  // disappears.
  const auto abandon = http.post_form("/game/" + std::to_string(newer) + "/abandon", {});
  EXPECT_EQ(abandon.status, 302);
  EXPECT_EQ(abandon.header("Location"), "/");
  EXPECT_EQ(_stored_game(newer).status, "opuštěno");
  page = _page("/");
  EXPECT_EQ(page.find(link(newer)), std::string::npos);
  EXPECT_NE(page.find("Pokračovat v rozehrané hře č. " + std::to_string(older)), std::string::npos);
  EXPECT_EQ(page.find("Další rozehrané hry"), std::string::npos) << "no others are left";

  // With the last running game abandoned, no game links remain.
  http.post_form("/game/" + std::to_string(older) + "/abandon", {});
  EXPECT_EQ(_page("/").find("href=\"/game/"), std::string::npos);
  // An abandoned game still shows whose turn it would be.
  EXPECT_EQ(player_on_turn(_page("/game/" + std::to_string(older))), "Eva");
}

TEST_F(Pages, RematchOfAFinishedGameTurnsTheSeatingAndIsRefusedForAnyOther) {
  const std::string NOT_FINISHED = "Odvetu lze začít jen po dohrané hře.";
  const auto won = _start({"Eva", "Adam", "Bára"});
  // Eva passes 300 partway through the round; the game finishes once Adam and Bára complete the
  // round.
  _turns(won, {350, 100, 100});  // Eva wins the first round
  const auto running = _start({"Cyril", "Dana"});
  _turns(running, {100});
  const auto abandoned = _start({"Emil", "Filip"});
  http.post_form("/game/" + std::to_string(abandoned) + "/abandon", {});
  // A text snapshot of all stored rows; comparing two snapshots shows that a request wrote
  // nothing.
  const auto rows = [this] {
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
    return stored_rows(db);
  };
  const std::string page = _page("/game/" + std::to_string(won));
  EXPECT_NE(page.find("action=\"/game/" + std::to_string(won) + "/rematch\""), std::string::npos) << "Odveta is offered";
  for (const auto other : {running, abandoned})
    EXPECT_EQ(_page("/game/" + std::to_string(other)).find("/rematch\""), std::string::npos) << "no Odveta in game " << other;

  const struct {
    const char* why;
    std::int64_t game;
  } refused[] = {{"a running game", running}, {"an abandoned game", abandoned}};
  // A rematch of a running or abandoned game redirects back to that game's page with the message
  // and creates no rows.
  for (const auto& c : refused) {
    const std::string before = rows();
    const auto r = http.post_form("/game/" + std::to_string(c.game) + "/rematch", {});
    EXPECT_EQ(r.status, 302) << c.why;
    EXPECT_TRUE(r.header("Location").starts_with("/game/" + std::to_string(c.game) + "?")) << c.why << ": " << r.header("Location");
    EXPECT_EQ(_chyba(r), NOT_FINISHED) << c.why;
    EXPECT_EQ(rows(), before) << c.why << ": nothing is created";
  }
  // A missing game answers 404.
  EXPECT_EQ(http.post_form("/game/999/rematch", {}).status, 404);

  const auto r = http.post_form("/game/" + std::to_string(won) + "/rematch", {});
  ASSERT_EQ(r.status, 302) << r.describe();
  const auto rematch = game_id_of(r.header("Location"));
  EXPECT_EQ(r.header("Location"), "/game/" + std::to_string(rematch));
  // The seating turns by one: the first seat moves to the end, so Eva, Adam, Bára becomes Adam,
  // Bára, Eva.
  EXPECT_EQ(_seats(rematch), (std::vector<std::string>{"Adam", "Bára", "Eva"})) << "the second player starts";
  const GameRecord stored = _stored_game(rematch);
  // The rematch keeps the old game's target of 300.
  EXPECT_EQ(stored.final_score, 300);
  EXPECT_EQ(stored.status, "probíhá");
  EXPECT_EQ(player_on_turn(_page("/game/" + std::to_string(rematch))), "Adam");
  // The old board's panel points to the rematch board; the rematch's own panel has an empty
  // data-next.
  EXPECT_NE(_page("/board/" + std::to_string(won) + "/panel").find("data-next=\"/board/" + std::to_string(rematch) + "\""),
            std::string::npos) << "the old game's board is told where play goes on";
  EXPECT_NE(_page("/board/" + std::to_string(rematch) + "/panel").find("data-next=\"\""), std::string::npos);
  const std::string old_page = _page("/game/" + std::to_string(won));
  // The old game's page links to the running rematch and no longer offers a rematch form.
  EXPECT_NE(old_page.find("href=\"/game/" + std::to_string(rematch) + "\">Odveta už běží"), std::string::npos)
      << "the other phones at the table are offered the rematch";
  EXPECT_EQ(old_page.find("/rematch\""), std::string::npos);

  // A second tap, from the phone or the board, leads to the same rematch and starts nothing.
  const std::string before = rows();
  // Posting again returns the same rematch; with to=board the redirect goes to its board instead.
  EXPECT_EQ(http.post_form("/game/" + std::to_string(won) + "/rematch", {}).header("Location"), r.header("Location"));
  EXPECT_EQ(http.post_form("/game/" + std::to_string(won) + "/rematch", {{"to", "board"}}).header("Location"),
            "/board/" + std::to_string(rematch));
  EXPECT_EQ(rows(), before);

  // The rematch of the rematch turns the seating once more.
  _turns(rematch, {100, 100, 400});
  const auto third = game_id_of(http.post_form("/game/" + std::to_string(rematch) + "/rematch", {}).header("Location"));
  EXPECT_EQ(_seats(third), (std::vector<std::string>{"Bára", "Eva", "Adam"}));
}

// The rematch is the next game made after the old one with the seating turned
// and its target, whatever the clock said, unless it was abandoned.
TEST_F(Pages, RematchIsFoundByTheOrderOfGamesNotByTheClock) {
  // Runs a one-parameter statement read-write on the file, to change stored data without going
  // through the server.
  const auto write = [this](const std::string& sql, std::int64_t game) {
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READWRITE);
    SQLite::Statement statement(db, sql);
    statement.bind(1, game);
    statement.exec();
  };
  const struct {
    const char* what;
    std::function<void(std::int64_t won, std::int64_t rematch)> after;
    // Each case changes something after the rematch is made, then checks whether the rematch is
    // still found.
    bool same;  // "Odveta" leads to the rematch made first
  } cases[] = {
      {"nothing happened since", [](std::int64_t, std::int64_t) {}, true},
      {"the old game undone and won again a second later",
       [this](std::int64_t won, std::int64_t) {
         // Undo removes Adam's closing turn; after a wait longer than a second his 100 is posted
         // again, so the game is won again at a later time than when the rematch began.
         ASSERT_EQ(http.post_form("/game/" + std::to_string(won) + "/undo", {}).status, 302);
         std::this_thread::sleep_for(std::chrono::milliseconds(1100));
         _turns(won, {100});
       },
       true},
      {"the clock went back: the old game finished after the rematch began",
       [&](std::int64_t won, std::int64_t) { write("UPDATE games SET finished_at = '2099-01-01T00:00:00' WHERE id = ?", won); },
       true},
      {"the rematch was abandoned",
       [this](std::int64_t, std::int64_t rematch) {
         // An abandoned rematch no longer counts, so posting again creates a new one.
         ASSERT_EQ(http.post_form("/game/" + std::to_string(rematch) + "/abandon", {}).status, 302);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto won = _start({"Eva", "Adam"});
    _turns(won, {350, 100});
    const std::string rematch_path = "/game/" + std::to_string(won) + "/rematch";
    const auto rematch = game_id_of(http.post_form(rematch_path, {}).header("Location"));
    c.after(won, rematch);
    // Every case has to leave the old game finished.
    ASSERT_EQ(_stored_game(won).status, "dohráno");
    const std::string page = _page("/game/" + std::to_string(won));
    // The link to a running rematch shows only when the first rematch is still found.
    EXPECT_EQ(page.find(">Odveta už běží") != std::string::npos, c.same);
    const auto again = game_id_of(http.post_form(rematch_path, {}).header("Location"));
    EXPECT_EQ(again == rematch, c.same) << again << " after " << rematch;
    // Whether found or new, the rematch has the turned seating.
    EXPECT_EQ(_seats(again), (std::vector<std::string>{"Adam", "Eva"}));
    EXPECT_EQ(game_id_of(http.post_form(rematch_path, {}).header("Location")), again) << "and it stays";
  }
}

// A tie at the top and an abandoned game are said on the phone and on the
// board, not left to a plain "Na tahu".
TEST_F(Pages, TieAtTheTopAndAnAbandonedGameSaySo) {
  const std::string TIE = "Remíza na čele — hraje se další kolo";
  const std::string ENDED = "Hra byla ukončena";
  const auto game = _start({"Eva", "Jan"});
  const std::string entry = "/game/" + std::to_string(game), panel = "/board/" + std::to_string(game) + "/panel";
  const struct {
    const char* what;
    std::vector<std::int64_t> turns;  // entered before the look
    bool abandon;
    bool tie, ended;
    std::string on_turn;  // on the board
  } steps[] = {
      {"one reached the target mid-round", {300}, false, false, false, "Jan"},
      {"both at 300 after the round", {300}, false, true, false, "Eva"},
      {"the extra round under way", {50}, false, true, false, "Jan"},
      {"abandoned during it", {}, true, false, true, ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    _turns(game, step.turns);
    if (step.abandon) {
      ASSERT_EQ(http.post_form(entry + "/abandon", {}).status, 302);
    }
    // Both the phone's entry page and the board's panel must agree.
    for (const std::string& page : {_page(entry), _page(panel)}) {
      EXPECT_EQ(page.find(TIE) != std::string::npos, step.tie);
      EXPECT_EQ(page.find(ENDED) != std::string::npos, step.ended);
    }
    EXPECT_EQ(player_on_turn(_page(panel)), step.on_turn);
  }
}

TEST(Resume, RunningGameSurvivesARestartOfTheServer) {
  // Two server processes in a row; the second is pointed at the first one's database file.
  ServerProcess first({.env = FORCED_HOST});
  const auto start = first.client().post_form("/game", {{"player", "Eva"}, {"player", "Adam"}, {"final_score", "300"}});
  const std::string entry = start.header("Location");
  ASSERT_TRUE(entry.starts_with("/game/")) << start.describe();
  // Eva 10, Adam 20, Eva 30, so Adam is on turn.
  ASSERT_NO_FATAL_FAILURE(post_turns(first.client(), entry, {10, 20, 30}));
  EXPECT_EQ(player_on_turn(first.client().get(entry).body), "Adam");
  // The first server must exit successfully; its error output is shown if it does not.
  ASSERT_TRUE(first.stop().success()) << first.err();

  EnvOverrides env = FORCED_HOST;
  env["VELMO_DB"] = first.db_path().string();
  ServerProcess second({.env = env});
  const auto index = second.client().get("/");
  // After the restart the start page still links the game, and Adam is still on turn.
  EXPECT_NE(index.body.find("href=\"" + entry + "\""), std::string::npos) << index.body;
  EXPECT_EQ(player_on_turn(second.client().get(entry).body), "Adam");
}

// Why a request fails, and how the failure is then cleared.
struct Breakage {
  std::string name;
  // Plain function pointers keep the cases a simple aggregate; lambdas without captures convert to
  // them.
  void (*before)(const fs::path& db);
  void (*after)(const fs::path& db);
  std::string report;  // what the report on standard error says; empty: anything
};

TEST(FailingRequest, Answers500ThenTheNextRequestOpensAFreshConnection) {
  const Breakage cases[] = {
      {"the database folder is a regular file",
       [](const fs::path& db) { std::ofstream(db.parent_path()) << "not a folder"; },
       [](const fs::path& db) { fs::remove(db.parent_path()); },
       ""},
      {"the database is of a newer schema",
       [](const fs::path& db) {
         fs::create_directories(db.parent_path());
         // A database whose user_version is 2; the report names that version.
         SQLite::Database(db.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("PRAGMA user_version = 2");
       },
       [](const fs::path& db) { fs::remove(db); },
       "Databáze je ve verzi 2, tahle aplikace umí 1. Nejspíš ji založila novější verze počitadla; aktualizuj, "
       "ať o data nepřijdeš."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The database sits two levels down, so its parent folder can be replaced by a file.
    const fs::path db = dir / "data" / "velmo.db";
    EnvOverrides env = FORCED_HOST;
    env["VELMO_DB"] = db.string();
    ServerProcess server({.env = env});
    // The breakage comes after the server has started, so the failure happens at request time.
    c.before(db);
    // Only error output written after this point is searched for the report.
    const std::size_t reported = server.err().size();
    // Pages, a game lookup and a start all answer 500.
    for (const std::string path : {"/", "/game/1"}) {
      const auto r = server.client().get(path);
      EXPECT_EQ(r.status, 500) << path << ": " << r.describe();
    }
    EXPECT_EQ(server.client().post_form("/game", {{"player", "Eva"}}).status, 500);
    EXPECT_GT(server.err().size(), reported) << "no report on standard error";
    EXPECT_NE(server.err().find(c.report, reported), std::string::npos) << server.err();

    // Once the cause is cleared, the next requests succeed and the process is still running, so
    // the failed connection was not reused.
    c.after(db);
    const auto start = server.client().post_form("/game", {{"player", "Eva"}});
    EXPECT_EQ(start.status, 302) << start.describe() << server.err();
    EXPECT_EQ(server.client().get(start.header("Location")).status, 200);
    EXPECT_EQ(server.client().get("/").status, 200);
    EXPECT_TRUE(server.running());
  }
}

TEST_F(Pages, NoDatabaseHandleOutlivesItsRequest) {
  const auto game = _start({"Eva", "Adam"});
  _turns(game, {10});
  _turn(game, "abc");                            // refused inside the turn's transaction
  http.get("/game/" + std::to_string(game + 1));  // 404 from the store's look-up
  http.get("/");
  EXPECT_TRUE(fs::exists(server.db_path()));
  // After a stored turn, a refused turn, a 404 and the start page, no extra database descriptors
  // remain.
  EXPECT_EQ(_open_db_files(), std::vector<std::string>{});
  // A refused turn left no lock behind: the next one is stored.
  _turns(game, {20});
  EXPECT_EQ(_stored_turns(game).size(), 2u);
}

}  // namespace
