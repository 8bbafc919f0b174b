// Points never land on the wrong player: every turn and undo form carries the
// number of turns its page showed (`turns`), and the server stores or removes
// nothing when the game has moved on since. Through the real executable over
// HTTP, with the database file read back after every step; the races run many
// rounds of two requests a few milliseconds apart.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <barrier>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core.h"
#include "game_steps.h"
#include "http_client.h"
#include "server_process.h"

namespace {

const std::string STALE_TURN = "Mezitím někdo zapsal jiný tah. Zkontroluj, kdo je na tahu, a zadej body znovu.";
const std::string STALE_UNDO =
    "Poslední tah se mezitím změnil. Zkontroluj list a vrať tah znovu, jestli je to pořád potřeba.";
const std::string ENDED = "Hra byla mezitím ukončena. Nic se nezměnilo; chceš-li v ní přesto pokračovat, pošli to znovu.";

class TurnGuard : public ::testing::Test {
 protected:
  ServerProcess server{{.env = {{"VELMO_HOST", "127.0.0.1"}}}};
  HttpClient http = server.client();

  std::vector<StoredTurn> _turns(std::int64_t game) const {
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
    return stored_turns(db, game);
  }

  // The stored status and winner's name of a game.
  std::pair<std::string, std::string> _status(std::int64_t game) const {
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db,
                        "SELECT g.status, COALESCE(p.name, '') FROM games g "
                        "LEFT JOIN players p ON p.id = g.winner_id WHERE g.id = ?");
    q.bind(1, game);
    if (!q.executeStep()) return {};
    return {q.getColumn(0).getString(), q.getColumn(1).getString()};
  }
};

// What an answer said: a plain redirect back, or the message it carried.
struct Answer {
  int status = 0;
  std::optional<std::string> chyba;
  std::optional<std::string> vraceno;
  std::optional<std::string> zapsano;    // the position of the turn it stored
  std::optional<std::string> opakovano;  // the position of the turn it repeated
  std::string location;
};

Answer _answer(const Response& r, const std::string& entry) {
  const std::string location = r.header("Location");
  if (r.status == 302 && !location.starts_with(entry)) ADD_FAILURE() << "redirect elsewhere: " << r.describe();
  return {r.status,
          query_param(location, "chyba"),
          query_param(location, "vraceno"),
          query_param(location, "zapsano"),
          query_param(location, "opakovano"),
          location};
}

// Seat order and rounds hold: turn k belongs to seat k mod n, in round k / n + 1.
void _expect_seat_order(const std::vector<StoredTurn>& turns, const std::vector<std::string>& names) {
  for (std::size_t k = 0; k < turns.size(); ++k) {
    EXPECT_EQ(turns[k].player, names[k % names.size()]) << "turn " << k;
    EXPECT_EQ(turns[k].round, static_cast<std::int64_t>(k / names.size() + 1)) << "turn " << k;
  }
}

// Every form the server can get, against a game of Eva, Jan and Petr where Eva
// scored 300 and Jan 200: two turns stored, Petr on turn.
TEST_F(TurnGuard, EachFormIsStoredRepeatedOrRefusedByTheCountItSaw) {
  const std::vector<std::string> names = {"Eva", "Jan", "Petr"};
  struct Case {
    const char* what;
    std::string action;  // "turn" or "undo"
    FormFields fields;
    int status;
    std::optional<std::string> chyba;
    std::optional<std::string> vraceno;
    std::size_t stored;  // turns stored afterwards
    std::string told{};  // what the page it leads to says at the top, if anything
  };
  const std::vector<Case> cases = {
      {"current count: stored", "turn", {{"value", "500"}, {"turns", "2"}}, 302, {}, {}, 3, "Zapsáno: <strong>Petr 500</strong>"},
      {"no count (another client): stored", "turn", {{"value", "500"}}, 302, {}, {}, 3},
      {"one behind, same value as Jan's turn: a repeat", "turn", {{"value", "200"}, {"turns", "1"}}, 302, {}, {}, 2, "Tento tah už je zapsaný: Jan 200"},
      {"one behind, another value", "turn", {{"value", "250"}, {"turns", "1"}}, 302, STALE_TURN, {}, 2, STALE_TURN},
      {"two behind, the newest value", "turn", {{"value", "200"}, {"turns", "0"}}, 302, STALE_TURN, {}, 2},
      {"ahead of the store", "turn", {{"value", "500"}, {"turns", "3"}}, 302, STALE_TURN, {}, 2},
      {"a bad value with a stale count: the value's message", "turn", {{"value", "x"}, {"turns", "1"}}, 302,
       "Zadej skóre jako číslo.", {}, 2},
      {"count not a number", "turn", {{"value", "500"}, {"turns", "dva"}}, 400, {}, {}, 2},
      {"count negative", "turn", {{"value", "500"}, {"turns", "-1"}}, 400, {}, {}, 2},
      {"count empty", "turn", {{"value", "500"}, {"turns", ""}}, 400, {}, {}, 2},
      {"count with a point", "turn", {{"value", "500"}, {"turns", "2.0"}}, 400, {}, {}, 2},
      {"undo at the current count: removes Jan 200", "undo", {{"turns", "2"}}, 302, {}, "Jan 200", 1, "Vrácen tah: Jan 200"},
      {"undo without a count: removes as before", "undo", {}, 302, {}, {}, 1},
      {"undo one behind", "undo", {{"turns", "1"}}, 302, STALE_UNDO, {}, 2},
      {"undo ahead", "undo", {{"turns", "3"}}, 302, STALE_UNDO, {}, 2},
      {"undo with a bad count", "undo", {{"turns", "x"}}, 400, {}, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string entry = start_game(http, names, 10000);
    post_turns(http, entry, {300, 200});
    const Answer answer = _answer(http.post_form(entry + "/" + c.action, c.fields), entry);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.chyba, c.chyba);
    EXPECT_EQ(answer.vraceno, c.vraceno);
    const auto turns = _turns(game_id_of(entry));
    EXPECT_EQ(turns.size(), c.stored);
    _expect_seat_order(turns, names);
    if (!c.told.empty()) {
      const std::string page = http.get(answer.location).body;
      EXPECT_NE(page.find(c.told), std::string::npos) << page.substr(0, 2000);
    }
  }
}

// An abandoned game stays ended until a page that showed it ended goes on: a
// guarded post carrying another status (or none) is refused and stores
// nothing; one carrying "opuštěno" goes in as specified; a post without the
// count (another client) keeps the specified behaviour.
TEST_F(TurnGuard, AbandonedGameTakesOnlyPostsOfPagesThatShowedItEnded) {
  struct Case {
    const char* what;
    std::string action;  // "turn", "undo" or "fix" (of Eva's 300 to 350)
    FormFields fields;
    std::optional<std::string> chyba;
    std::vector<std::int64_t> values;  // stored afterwards
    std::string status;
  };
  const std::vector<Case> cases = {
      {"turn, page showed it running", "turn", {{"value", "50"}, {"turns", "2"}, {"stav", "probíhá"}}, ENDED, {300, 200}, "opuštěno"},
      {"turn, no status", "turn", {{"value", "50"}, {"turns", "2"}}, ENDED, {300, 200}, "opuštěno"},
      {"turn, page showed it ended", "turn", {{"value", "50"}, {"turns", "2"}, {"stav", "opuštěno"}}, {}, {300, 200, 50}, "opuštěno"},
      {"turn, page showed it ended, stale count", "turn", {{"value", "50"}, {"turns", "1"}, {"stav", "opuštěno"}}, STALE_TURN, {300, 200}, "opuštěno"},
      {"turn without the count", "turn", {{"value", "50"}}, {}, {300, 200, 50}, "opuštěno"},
      {"undo, page showed it running", "undo", {{"turns", "2"}, {"stav", "probíhá"}}, ENDED, {300, 200}, "opuštěno"},
      {"undo, page showed it ended: running again", "undo", {{"turns", "2"}, {"stav", "opuštěno"}}, {}, {300}, "probíhá"},
      {"undo without the count", "undo", {}, {}, {300}, "probíhá"},
      {"fix, page showed it running", "fix", {{"value", "350"}, {"turns", "2"}, {"stav", "probíhá"}}, ENDED, {300, 200}, "opuštěno"},
      {"fix, page showed it ended", "fix", {{"value", "350"}, {"turns", "2"}, {"stav", "opuštěno"}}, {}, {350, 200}, "opuštěno"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string entry = start_game(http, {"Eva", "Jan"}, 10000);
    const auto game = game_id_of(entry);
    post_turns(http, entry, {300, 200});
    ASSERT_EQ(http.post_form(entry + "/abandon", {}).status, 302);
    FormFields fields = c.fields;
    if (c.action == "fix") {
      SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
      fields.emplace_back("turn", db.execAndGet("SELECT MIN(id) FROM turns WHERE game_id = " + std::to_string(game)).getString());
      fields.emplace_back("was", "300");
    }
    const Response r = http.post_form(entry + "/" + c.action, fields);
    ASSERT_EQ(r.status, 302) << r.describe();
    EXPECT_EQ(query_param(r.header("Location"), "chyba"), c.chyba);
    std::vector<std::int64_t> values;
    for (const auto& turn : _turns(game)) values.push_back(turn.value);
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(_status(game).first, c.status);
  }
}

// The confirmation at the top of the phone that stored a turn names it and
// offers the undo of exactly that turn, until another turn is in; a post
// without the count (another client) gets the plain page, as before.
TEST_F(TurnGuard, StoredTurnIsConfirmedWithItsOwnUndo) {
  const std::string entry = start_game(http, {"Eva", "Jan"}, 10000);
  const Answer stored = _answer(http.post_form(entry + "/turn", {{"value", "1500"}, {"turns", "0"}}), entry);
  EXPECT_EQ(stored.zapsano, "1");
  const std::string page = http.get(stored.location).body;
  const auto told = page.find("Zapsáno: <strong>Eva 1\u00a0500</strong>");
  ASSERT_NE(told, std::string::npos) << page;
  const std::string own_undo = "<input type=\"hidden\" name=\"turns\" value=\"1\"><button type=\"submit\">↶ Vrátit</button>";
  EXPECT_NE(page.find(own_undo, told), std::string::npos);
  EXPECT_LT(told, page.find("Na tahu")) << "above the turn form";

  EXPECT_EQ(http.post_form(entry + "/turn", {{"value", "300"}}).header("Location"), entry);
  const std::string later = http.get(stored.location).body;
  EXPECT_NE(later.find("Zapsáno: <strong>Eva 1\u00a0500</strong>"), std::string::npos);
  EXPECT_EQ(later.find(own_undo), std::string::npos) << "no undo once it is not the newest turn";
  const Answer undone = _answer(http.post_form(entry + "/undo", {{"turns", "1"}}), entry);
  EXPECT_EQ(undone.chyba, STALE_UNDO);
  EXPECT_EQ(_turns(game_id_of(entry)).size(), 2u);
  for (const char* position : {"0", "3", "x", "-1"})
    EXPECT_EQ(http.get(entry + "?zapsano=" + position).body.find("Zapsáno"), std::string::npos) << position;
}

// A notice's address names the turn as it was: once another phone took that
// turn back and entered a new one at the same place (even with the same id),
// the old address tells nothing, and neither does a place without its pin.
TEST_F(TurnGuard, NoticeOfATurnTakenBackAndEnteredAnewTellsNothing) {
  const std::string entry = start_game(http, {"Honza", "Eva"}, 10000);
  const Answer stored = _answer(http.post_form(entry + "/turn", {{"value", "300"}, {"turns", "0"}}), entry);
  const Answer repeated = _answer(http.post_form(entry + "/turn", {{"value", "300"}, {"turns", "0"}}), entry);
  ASSERT_EQ(stored.zapsano, "1");
  ASSERT_EQ(repeated.opakovano, "1");
  EXPECT_NE(http.get(stored.location).body.find("Zapsáno: <strong>Honza 300</strong>"), std::string::npos);
  EXPECT_NE(http.get(repeated.location).body.find("Tento tah už je zapsaný: Honza 300"), std::string::npos);
  EXPECT_EQ(http.get(entry + "?zapsano=1").body.find("Zapsáno"), std::string::npos) << "no pin";

  ASSERT_EQ(_answer(http.post_form(entry + "/undo", {{"turns", "1"}}), entry).vraceno, "Honza 300");
  ASSERT_EQ(_answer(http.post_form(entry + "/turn", {{"value", "5000"}, {"turns", "0"}}), entry).zapsano, "1");
  EXPECT_EQ(http.get(stored.location).body.find("Zapsáno"), std::string::npos);
  EXPECT_EQ(http.get(repeated.location).body.find("Tento tah už je zapsaný"), std::string::npos);
}

// The page of a repeat or a refusal is the entry page as it now is; a wipe and
// a winning turn are repeats like any other turn, and the game stays as won.
TEST_F(TurnGuard, RepeatedWipeAndWinningTurnStoreNothingMore) {
  const std::string entry = start_game(http, {"Eva", "Jan"}, 150);
  const auto game = game_id_of(entry);
  post_turns(http, entry, {0, 50, 0, 50});
  // Eva's third zero wipes her; the tap sent twice stores it once.
  for (int tap = 0; tap < 2; ++tap) {
    const Answer a = _answer(http.post_form(entry + "/turn", {{"value", "0"}, {"turns", "4"}}), entry);
    EXPECT_EQ(a.chyba, std::nullopt);
  }
  EXPECT_EQ(_turns(game).size(), 5u);
  EXPECT_TRUE(_turns(game).back().reset);
  // Jan's 60 takes him past 150 at the end of round 3; sent again, it changes nothing.
  for (int tap = 0; tap < 2; ++tap) {
    const Answer a = _answer(http.post_form(entry + "/turn", {{"value", "60"}, {"turns", "5"}}), entry);
    EXPECT_EQ(a.chyba, std::nullopt);
  }
  EXPECT_EQ(_turns(game).size(), 6u);
  EXPECT_EQ(_status(game), (std::pair<std::string, std::string>{"dohráno", "Jan"}));
}

// Two phones showing the same count post at the same moment, many times over:
// one turn is stored each time; the same value from the other phone is a
// repeat, another value is refused. Never two turns.
TEST_F(TurnGuard, TwoPhonesPostingAtOnceStoreOneTurn) {
  constexpr int ROUNDS = 60;
  const std::vector<std::string> names = {"Eva", "Jan", "Petr"};
  const std::string entry = start_game(http, names, 1000000);
  std::barrier ready(2);
  std::vector<Answer> answers[2];
  auto phone = [&](int which) {
    for (int round = 0; round < ROUNDS; ++round) {
      ready.arrive_and_wait();
      // Even rounds: both phones typed 100; odd rounds: 100 and 101.
      const int value = 100 + (round % 2 == 1 ? which : 0);
      answers[which].push_back(_answer(
          http.post_form(entry + "/turn", {{"value", std::to_string(value)}, {"turns", std::to_string(round)}}),
          entry));
      ready.arrive_and_wait();  // the round is over before the next count is sent
    }
  };
  std::thread first(phone, 0);
  std::thread second(phone, 1);
  first.join();
  second.join();

  const auto turns = _turns(game_id_of(entry));
  ASSERT_EQ(turns.size(), static_cast<std::size_t>(ROUNDS));
  _expect_seat_order(turns, names);
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Answer& a = answers[0][round];
    const Answer& b = answers[1][round];
    EXPECT_EQ(a.status, 302);
    EXPECT_EQ(b.status, 302);
    if (round % 2 == 0) {
      EXPECT_EQ(a.chyba, std::nullopt);
      EXPECT_EQ(b.chyba, std::nullopt);
      EXPECT_EQ(turns[round].value, 100);
    } else {
      // Exactly one of them was refused, and the stored value is the other's.
      EXPECT_NE(a.chyba.has_value(), b.chyba.has_value());
      EXPECT_EQ(a.chyba.value_or(b.chyba.value_or("")), STALE_TURN);
      EXPECT_EQ(turns[round].value, a.chyba ? 101 : 100);
    }
  }
}

// A turn post and an undo a few milliseconds apart, in either order, with and
// without the count: the undo only ever takes back the newest turn, and a
// finished game is finished exactly when its stored turns make its winner.
TEST_F(TurnGuard, UndoAndPostRacingKeepTheLogAndTheFinishTrue) {
  constexpr int ROUNDS = 150;
  const std::vector<std::string> names = {"Eva", "Jan"};
  std::mt19937 random(12);  // a fixed seed: the same spread of gaps on every run
  std::barrier ready(2);
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool guarded = round % 2 == 0;
    // Eva has 100 of a target of 100: Jan's turn ends round 1 and makes her the winner.
    const std::string entry = start_game(http, names, 100);
    const auto game = game_id_of(entry);
    post_turns(http, entry, {100});
    const auto gap = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 1500)(random));
    const bool undo_first = random() % 2 == 0;
    FormFields post = {{"value", "0"}}, undo;
    if (guarded) {
      post.emplace_back("turns", "1");
      undo.emplace_back("turns", "1");
    }
    Answer posted, undone;
    std::thread poster([&] {
      ready.arrive_and_wait();
      if (undo_first) std::this_thread::sleep_for(gap);
      posted = _answer(http.post_form(entry + "/turn", post), entry);
    });
    ready.arrive_and_wait();
    if (!undo_first) std::this_thread::sleep_for(gap);
    undone = _answer(http.post_form(entry + "/undo", undo), entry);
    poster.join();

    const auto turns = _turns(game);
    _expect_seat_order(turns, names);
    std::vector<core::Turn> log;
    for (const auto& t : turns) log.push_back({t.player, t.round, t.value, t.reset});
    const core::Game rules(names, 100, log);
    const auto [status, winner] = _status(game);
    EXPECT_EQ(status == "dohráno", rules.finished()) << status << " with " << turns.size() << " turns";
    EXPECT_EQ(winner, rules.winner());
    if (guarded) {
      // One of them met the other's change and was refused.
      EXPECT_NE(posted.chyba.has_value(), undone.chyba.has_value());
      EXPECT_EQ(turns.size(), posted.chyba ? 0u : 2u);
    } else {
      EXPECT_EQ(posted.chyba, std::nullopt);
      EXPECT_EQ(undone.chyba, std::nullopt);
      EXPECT_EQ(turns.size(), 1u) << "one turn added and one taken back";
    }
    if (HasFailure()) break;  // one broken round says enough
  }
}

}  // namespace
