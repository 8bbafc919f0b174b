// Any turn of a game can be corrected without taking back the turns after it:
// POST /game/{id}/fix with the turn's id, the value the page showed for it,
// the new value and the count of turns the page showed. The rules decide the
// wipes and the winner again over the corrected log. Through the real
// executable over HTTP, with the database file read back after every case.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game_steps.h"
#include "http_client.h"
#include "server_process.h"

namespace {

const std::string STALE_FIX =
    "Tah se mezitím změnil nebo přibyl jiný. Zkontroluj list a oprav tah znovu, jestli je to pořád potřeba.";

class Correction : public ::testing::Test {
 protected:
  ServerProcess server{{.env = {{"VELMO_HOST", "127.0.0.1"}}}};
  HttpClient http = server.client();

  SQLite::Database _db() const { return SQLite::Database(server.db_path().string(), SQLite::OPEN_READONLY); }

  std::vector<std::int64_t> _ids(std::int64_t game) const {
    SQLite::Database db = _db();
    SQLite::Statement q(db, "SELECT id FROM turns WHERE game_id = ? ORDER BY id");
    q.bind(1, game);
    std::vector<std::int64_t> ids;
    while (q.executeStep()) ids.push_back(q.getColumn(0).getInt64());
    return ids;
  }

  // The stored status, winner's name and whether a finish time is set.
  std::string _finish(std::int64_t game) const {
    SQLite::Database db = _db();
    SQLite::Statement q(db,
                        "SELECT g.status || ' ' || COALESCE(p.name, '-') || ' ' || (g.finished_at IS NOT NULL) "
                        "FROM games g LEFT JOIN players p ON p.id = g.winner_id WHERE g.id = ?");
    q.bind(1, game);
    return q.executeStep() ? q.getColumn(0).getString() : "";
  }
};

// Values and wipe marks of the stored turns, as "300 0 0* 100" (* a wipe).
std::string _log(SQLite::Database db, std::int64_t game) {
  std::string out;
  for (const auto& turn : stored_turns(db, game))
    out += (out.empty() ? "" : " ") + std::to_string(turn.value) + (turn.reset ? "*" : "");
  return out;
}

// A game of Eva and Jan to 500 played as `played`, then one correction. The
// turns keep their ids, players, rounds and times whatever happens.
TEST_F(Correction, CorrectionsAreStoredOrRefusedWithTheLogDecidedAgain) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> played;
    std::size_t position;          // of the corrected turn
    std::string value;
    std::string log;               // afterwards
    std::string finish;            // status, winner, finish time set
    std::optional<std::string> chyba{};
    std::string told{};            // the entry page's notice after a correction
    std::string was{};             // sent instead of the stored value
    std::string turns{};           // sent instead of the stored count
    bool other_game = false;       // the turn id of a turn of another game
  };
  const std::vector<Case> cases = {
      {"a middle turn", {100, 200, 300, 50, 0}, 2, "250", "100 200 250 50 0", "probíhá - 0", {},
       "Opraveno: Eva, 2. kolo: 300 → 250"},
      {"a zero corrected to 50 removes a wipe", {0, 10, 0, 10, 0, 10}, 0, "50", "50 10 0 10 0 10", "probíhá - 0", {},
       "Opraveno: Eva, 1. kolo: 0 → 50"},
      {"a value corrected to 0 makes a wipe", {0, 10, 0, 10, 50, 10}, 4, "0", "0 10 0 10 0* 10", "probíhá - 0"},
      {"a finished game is un-won", {300, 100, 300, 100}, 2, "100", "300 100 100 100", "probíhá - 0"},
      {"the winner changes", {300, 100, 300, 450}, 2, "100", "300 100 100 450", "dohráno Jan 1"},
      {"a running game won at its last round", {300, 100, 100, 100}, 2, "300", "300 100 300 100", "dohráno Eva 1"},
      {"a win before the newest turn: refused", {300, 100, 100, 100, 50, 50}, 2, "300", "300 100 100 100 50 50",
       "probíhá - 0",
       "Po této opravě by hra skončila už po 2. kole, před tahy, které jsou zapsané potom. Nic se nezměnilo."},
      {"stale was", {300, 100}, 0, "350", "300 100", "probíhá - 0", STALE_FIX, {}, "250"},
      {"stale count", {300, 100}, 0, "350", "300 100", "probíhá - 0", STALE_FIX, {}, {}, "1"},
      {"a turn of another game", {300, 100}, 0, "350", "300 100", "probíhá - 0", STALE_FIX, {}, {}, {}, true},
      {"a bad value", {300, 100}, 0, "3,5", "300 100", "probíhá - 0", "Zadej skóre jako číslo."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string other = start_game(http, {"Eva", "Jan"}, 500);
    post_turns(http, other, {300});
    const std::string entry = start_game(http, {"Eva", "Jan"}, 500);
    const auto game = game_id_of(entry);
    post_turns(http, entry, c.played);
    const auto ids = _ids(game);
    const std::string rows_before = [&] { auto db = _db(); return stored_rows(db); }();
    const auto turn = c.other_game ? _ids(game_id_of(other)).front() : ids[c.position];

    const Response r = http.post_form(
        entry + "/fix", {{"turn", std::to_string(turn)},
                         {"was", c.was.empty() ? std::to_string(c.played[c.position]) : c.was},
                         {"value", c.value},
                         {"turns", c.turns.empty() ? std::to_string(c.played.size()) : c.turns},
                         {"stav", "probíhá"}});
    ASSERT_EQ(r.status, 302) << r.describe();
    const std::string location = r.header("Location");
    EXPECT_EQ(query_param(location, "chyba"), c.chyba);
    EXPECT_EQ(_log(_db(), game), c.log);
    EXPECT_EQ(_ids(game), ids) << "every turn keeps its id";
    EXPECT_EQ(_finish(game), c.finish);
    EXPECT_EQ(_log(_db(), game_id_of(other)), "300");
    if (c.finish.starts_with("probíhá"))
      EXPECT_EQ(player_on_turn(http.get(entry).body), c.played.size() % 2 == 0 ? "Eva" : "Jan") << "whose turn stays";
    if (c.chyba) {
      EXPECT_EQ(query_param(location, "oprava"), std::to_string(turn)) << "back to the correction";
      auto db = _db();
      EXPECT_EQ(stored_rows(db), rows_before) << "nothing changed";
    } else {
      EXPECT_EQ(query_param(location, "opraveno"), std::to_string(turn));
    }
    if (!c.told.empty()) {
      const std::string page = http.get(location).body;
      EXPECT_NE(page.find(c.told), std::string::npos) << page.substr(0, 3000);
    }
  }
}

// The fields a correction form always sends: without one of them, or with
// one that is no whole number, the request is bad and nothing changes.
TEST_F(Correction, MissingOrMalformedFieldsAreBadRequests) {
  const std::string entry = start_game(http, {"Eva", "Jan"}, 500);
  post_turns(http, entry, {300});
  const std::string id = std::to_string(_ids(game_id_of(entry)).front());
  const std::vector<FormFields> bad = {
      {{"was", "300"}, {"value", "350"}, {"turns", "1"}},
      {{"turn", id}, {"value", "350"}, {"turns", "1"}},
      {{"turn", id}, {"was", "300"}, {"value", "350"}},
      {{"turn", "x"}, {"was", "300"}, {"value", "350"}, {"turns", "1"}},
      {{"turn", id}, {"was", "300"}, {"value", "350"}, {"turns", "-1"}},
  };
  for (const FormFields& fields : bad) {
    EXPECT_EQ(http.post_form(entry + "/fix", fields).status, 400);
    EXPECT_EQ(_log(_db(), game_id_of(entry)), "300");
  }
  EXPECT_EQ(http.post_form("/game/99/fix", {{"turn", id}, {"was", "300"}, {"value", "350"}, {"turns", "1"}}).status,
            404);
}

// The corrected turn is marked as corrected on the entry page and the board,
// and the entry page's cells lead to their correction; a stale address of the
// notice (the turn corrected again since) tells nothing.
TEST_F(Correction, CorrectedTurnIsMarkedAndTheNoticeHoldsOnlyWhileTrue) {
  const std::string entry = start_game(http, {"Eva", "Jan"}, 10000);
  const auto game = game_id_of(entry);
  post_turns(http, entry, {350, 100, 200});
  const auto ids = _ids(game);
  const auto fix = [&](const std::string& was, const std::string& value) {
    return http.post_form(entry + "/fix",
                          {{"turn", std::to_string(ids[0])}, {"was", was}, {"value", value}, {"turns", "3"}, {"stav", "probíhá"}})
        .header("Location");
  };
  const std::string first = fix("350", "300");
  const std::string MARK = "<span class=\"vh\"> (opraveno, původně 350)</span>";
  for (const std::string& path : {entry, "/board/" + std::to_string(game) + "/panel"})
    EXPECT_NE(http.get(path).body.find(MARK), std::string::npos) << path;
  const std::string page = http.get(first).body;
  EXPECT_NE(page.find("Opraveno: Eva, 1. kolo: 350 → 300"), std::string::npos);
  EXPECT_NE(page.find("href=\"?oprava=" + std::to_string(ids[2]) + "\""), std::string::npos)
      << "every cell leads to its correction";
  const std::string form = http.get(entry + "?oprava=" + std::to_string(ids[1])).body;
  EXPECT_NE(form.find("Oprava: <strong>Jan</strong>, 1. kolo, zapsáno 100"), std::string::npos) << form;

  fix("300", "250");
  EXPECT_EQ(http.get(first).body.find("Opraveno:"), std::string::npos) << "the turn is not 300 any more";
  EXPECT_NE(http.get(entry).body.find(MARK), std::string::npos) << "still marked with its first value";
  fix("250", "350");
  EXPECT_EQ(http.get(entry).body.find("opraveno, původně"), std::string::npos) << "back as entered";
}

// A long game's older rounds, which the sheet leaves out, can be shown and
// corrected too: the page that shows every round keeps showing them through
// its refresh and its correction.
TEST_F(Correction, EveryRoundOfALongGameCanBeShownAndCorrected) {
  const std::string entry = start_game(http, {"Eva", "Jan"}, 1000000);
  const auto game = game_id_of(entry);
  post_turns(http, entry, std::vector<std::int64_t>(34, 50));  // 17 rounds
  const auto ids = _ids(game);
  const auto links = [](const std::string& page) {
    std::size_t count = 0;
    for (auto at = page.find("?oprava="); at != std::string::npos; at = page.find("?oprava=", at + 1)) ++count;
    return count;
  };
  const std::string newest = http.get(entry).body;
  EXPECT_EQ(links(newest), 30u) << "the newest 15 rounds";
  EXPECT_NE(newest.find("<a href=\"?vse=1\">ukázat všechna kola</a>"), std::string::npos);
  for (const std::string& path : {entry + "?vse=1", entry + "/panel?vse=1"}) {
    const std::string page = http.get(path).body;
    EXPECT_EQ(links(page), 34u) << path;
    EXPECT_NE(page.find("?oprava=" + std::to_string(ids[0]) + "&amp;vse=1"), std::string::npos) << path;
  }
  EXPECT_EQ(http.get("/board/" + std::to_string(game) + "/panel").body.find("ukázat všechna kola"), std::string::npos);

  const std::string location =
      http.post_form(entry + "/fix", {{"vse", "1"}, {"turn", std::to_string(ids[0])}, {"was", "50"}, {"value", "100"},
                                      {"turns", "34"}, {"stav", "probíhá"}})
          .header("Location");
  EXPECT_EQ(query_param(location, "vse"), "1");
  EXPECT_NE(http.get(location).body.find("Opraveno: Eva, 1. kolo: 50 → 100"), std::string::npos);
}

}  // namespace
