// Records, careers and final totals over real database files.
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core.h"
#include "stats.h"
#include "storage.h"
#include "temp_dir.h"

namespace {

// One stored turn as it is handed to the store: the rules are not consulted,
// so a test can lay out exactly the log it needs.
struct Entry {
  std::string player;
  std::int64_t round;
  std::int64_t value;
  bool reset = false;
};

class Stats : public ::testing::Test {
 protected:
  TempDir dir;
  SQLite::Database db = storage::connect((dir / "velmo.db").string());

  std::int64_t game(const std::vector<std::string>& names, const std::vector<Entry>& entries) {
    const std::int64_t id = storage::create_game(db, names);
    for (const Entry& e : entries) {
      storage::add_turn(db, id, core::Turn{e.player, e.round, e.value, e.reset});
    }
    return id;
  }

  std::int64_t finished(const std::vector<std::string>& names, const std::vector<Entry>& entries,
                        const std::string& winner) {
    const std::int64_t id = game(names, entries);
    storage::finish_game(db, id, winner);
    return id;
  }

  // One round each for the named players, in the given order, with the given values.
  static std::vector<Entry> rounds(const std::vector<std::string>& names,
                                   const std::vector<std::vector<std::int64_t>>& values) {
    std::vector<Entry> entries;
    for (std::size_t round = 0; round < values.size(); ++round) {
      for (std::size_t seat = 0; seat < names.size(); ++seat) {
        entries.push_back({names[seat], static_cast<std::int64_t>(round) + 1, values[round][seat]});
      }
    }
    return entries;
  }

  std::map<std::string, stats::Career> careers_by_name() {
    std::map<std::string, stats::Career> result;
    for (auto& career : stats::careers(db)) result.emplace(career.name, career);
    return result;
  }

  // The id of the player of that name; the query is over before the caller writes,
  // as a statement left on a row would hold its read back from the write.
  std::int64_t player_id(const std::string& name) {
    SQLite::Statement query(db, "SELECT id FROM players WHERE name = ?");
    query.bind(1, name);
    return query.executeStep() ? query.getColumn(0).getInt64() : 0;
  }

  // Lets a game look as if it had ended at the stored time `at`.
  void ended_at(std::int64_t id, const std::string& at) {
    SQLite::Statement update(db, "UPDATE games SET finished_at = ? WHERE id = ?");
    update.bind(1, at);
    update.bind(2, id);
    update.exec();
  }

  std::vector<std::string> evening_names(const std::string& at) {
    std::vector<std::string> names;
    for (const auto& row : stats::evening(db, storage::parse_stored_time(at))) names.push_back(row.name);
    return names;
  }

  std::vector<std::string> career_names() {
    std::vector<std::string> names;
    for (const auto& career : stats::careers(db)) names.push_back(career.name);
    return names;
  }

  // game id -> player name -> final total, as the statistics see them.
  std::map<std::int64_t, std::map<std::string, std::int64_t>> seat_totals() {
    std::map<std::int64_t, std::string> names;
    SQLite::Statement query(db, "SELECT id, name FROM players");
    while (query.executeStep()) names[query.getColumn(0).getInt64()] = query.getColumn(1).getString();
    std::map<std::int64_t, std::map<std::string, std::int64_t>> result;
    for (const auto& seat : stats::totals(db)) result[seat.game_id][names.at(seat.player_id)] = seat.total;
    return result;
  }
};

TEST_F(Stats, EmptyDatabaseHasNoRecordsAndNoCareers) {
  const stats::Records records = stats::records(db);
  EXPECT_FALSE(records.best_turn);
  EXPECT_FALSE(records.best_score);
  EXPECT_FALSE(records.fastest);
  EXPECT_TRUE(stats::careers(db).empty());
}

TEST_F(Stats, SeatsAndGamesWithoutTurnsGiveNoTurnRecords) {
  const std::int64_t id = finished({"Ája", "Bóža"}, {}, "");
  const stats::Records records = stats::records(db);
  EXPECT_FALSE(records.best_turn);
  EXPECT_FALSE(records.fastest);
  ASSERT_TRUE(records.best_score);  // a seat without turns still has its total of 0
  EXPECT_EQ(records.best_score->total, 0);
  EXPECT_EQ(records.best_score->game_id, id);
}

TEST_F(Stats, BestTurnComesFromAnyGameAndTheFirstEnteredWinsATie) {
  finished({"Ája", "Bóža"}, rounds({"Ája", "Bóža"}, {{800, 100}}), "Ája");
  const std::int64_t abandoned_id = game({"Cyril", "Dana"}, rounds({"Cyril", "Dana"}, {{950, 950}}));
  storage::abandon_game(db, abandoned_id);
  game({"Ema"}, {{"Ema", 1, 950}});  // running, entered later

  const auto best = stats::records(db).best_turn;
  ASSERT_TRUE(best);
  EXPECT_EQ(best->name, "Cyril");
  EXPECT_EQ(best->value, 950);
  EXPECT_EQ(best->game_id, abandoned_id);
  EXPECT_EQ(best->at.size(), std::string("2026-08-12T19:05:33").size());

  // The record shows the player's name as it is now.
  storage::rename_player(db, player_id("Cyril"), "Cyril Veliký");
  EXPECT_EQ(stats::records(db).best_turn->name, "Cyril Veliký");
}

TEST_F(Stats, FinalTotalIsWhatCameAfterTheLastWipe) {
  // Ája: 900, three zeros (the third wipes), 300 -> 300; Bóža: 250 each round -> 1250.
  const std::vector<Entry> log = {
      {"Ája", 1, 900}, {"Bóža", 1, 250}, {"Ája", 2, 0}, {"Bóža", 2, 250},
      {"Ája", 3, 0},   {"Bóža", 3, 250}, {"Ája", 4, 0, true}, {"Bóža", 4, 250},
      {"Ája", 5, 300}, {"Bóža", 5, 250},
  };
  const std::int64_t id = finished({"Ája", "Bóža"}, log, "Bóža");
  finished({"Cyril", "Dana"}, rounds({"Cyril", "Dana"}, {{200, 100}}), "Cyril");

  const auto totals = seat_totals();
  EXPECT_EQ(totals.at(id).at("Ája"), 300);
  EXPECT_EQ(totals.at(id).at("Bóža"), 1250);

  const auto best = stats::records(db).best_score;
  ASSERT_TRUE(best);
  EXPECT_EQ(best->name, "Bóža");
  EXPECT_EQ(best->total, 1250);
  EXPECT_EQ(best->game_id, id);
  EXPECT_FALSE(best->finished_at.empty());

  const auto careers = careers_by_name();
  EXPECT_DOUBLE_EQ(careers.at("Ája").placing, 2.0);
  EXPECT_DOUBLE_EQ(careers.at("Ája").per_turn, 1200.0 / 5);
  EXPECT_EQ(careers.at("Ája").wipeouts, 1);
  EXPECT_EQ(careers.at("Bóža").wipeouts, 0);
}

TEST_F(Stats, WipeAsTheLastTurnLeavesZeroAndOnlyResetOneWipes) {
  const std::int64_t id = game({"Ája", "Bóža"}, {{"Ája", 1, 500}, {"Bóža", 1, 400}, {"Ája", 2, 0, true}});
  // A stored reset other than exactly 1 is not a wipe.
  db.exec("UPDATE turns SET reset = 2 WHERE value = 400");
  const auto totals = seat_totals();
  EXPECT_EQ(totals.at(id).at("Ája"), 0);
  EXPECT_EQ(totals.at(id).at("Bóža"), 400);
}

TEST_F(Stats, BestScoreCountsFinishedGamesOnly) {
  game({"Ája", "Bóža"}, rounds({"Ája", "Bóža"}, {{5000, 0}}));
  const std::int64_t abandoned_id = game({"Cyril"}, {{"Cyril", 1, 4000}});
  storage::abandon_game(db, abandoned_id);
  const std::int64_t id = finished({"Dana", "Ema"}, rounds({"Dana", "Ema"}, {{100, 300}}), "Ema");

  const auto best = stats::records(db).best_score;
  ASSERT_TRUE(best);
  EXPECT_EQ(best->name, "Ema");
  EXPECT_EQ(best->total, 300);
  EXPECT_EQ(best->game_id, id);
}

TEST_F(Stats, FastestNeedsAWinnerAndTakesTheLowestGameOnATie) {
  const std::vector<std::string> pair = {"Ája", "Bóža"};
  auto seven_rounds = rounds(pair, std::vector<std::vector<std::int64_t>>(7, {100, 50}));
  auto eight_rounds = rounds(pair, std::vector<std::vector<std::int64_t>>(8, {100, 50}));
  auto six_rounds = rounds(pair, std::vector<std::vector<std::int64_t>>(6, {100, 50}));

  finished(pair, eight_rounds, "Ája");  // 1
  finished(pair, seven_rounds, "");     // 2: finished without a winner
  finished(pair, {}, "Ája");            // 3: a winner but not a single turn
  const std::int64_t four = finished(pair, seven_rounds, "Bóža");
  storage::abandon_game(db, game(pair, six_rounds));  // 5: fewer rounds, but abandoned
  game(pair, six_rounds);                             // 6: fewer rounds, still running
  finished(pair, eight_rounds, "Ája");                // 7
  finished(pair, eight_rounds, "Ája");                // 8
  const std::int64_t nine = finished(pair, seven_rounds, "Ája");
  ASSERT_EQ(four, 4);
  ASSERT_EQ(nine, 9);

  const auto fastest = stats::records(db).fastest;
  ASSERT_TRUE(fastest);
  EXPECT_EQ(fastest->game_id, 4);
  EXPECT_EQ(fastest->rounds, 7);
  EXPECT_EQ(fastest->name, "Bóža");
  EXPECT_FALSE(fastest->finished_at.empty());
}

TEST_F(Stats, EqualTotalsSharePlacesAndTheNextPlacesSkip) {
  const std::vector<std::string> names = {"Ája", "Bóža", "Cyril", "Dana", "Ema", "Franta"};
  // Franta sits but never plays: a total of 0 still ranks.
  finished(names,
           {{"Ája", 1, 950}, {"Bóža", 1, 700}, {"Cyril", 1, 700}, {"Dana", 1, 700}, {"Ema", 1, 100}},
           "Ája");
  const auto careers = careers_by_name();
  const std::vector<std::pair<std::string, double>> expected = {
      {"Ája", 1}, {"Bóža", 2}, {"Cyril", 2}, {"Dana", 2}, {"Ema", 5}, {"Franta", 6}};
  for (const auto& [name, place] : expected) {
    EXPECT_DOUBLE_EQ(careers.at(name).placing, place) << name;
    EXPECT_EQ(careers.at(name).games, 1) << name;
  }
  EXPECT_DOUBLE_EQ(careers.at("Franta").per_turn, 0);
  EXPECT_EQ(careers.at("Franta").wipeouts, 0);
}

TEST_F(Stats, CareerFiguresCountFinishedGamesOnly) {
  const std::vector<std::string> pair = {"Ája", "Bóža"};
  finished(pair, rounds(pair, {{600, 200}}), "Ája");  // Ája 1st, and wins
  finished(pair, {{"Ája", 1, 0}, {"Bóža", 1, 300}, {"Ája", 2, 0}, {"Bóža", 2, 0}, {"Ája", 3, 0, true},
                  {"Bóža", 3, 400}},
           "Bóža");  // Ája 2nd
  // Neither running nor abandoned games count, not even their turns.
  game(pair, rounds(pair, {{5000, 0}}));
  storage::abandon_game(db, game({"Ája", "Cyril"}, {{"Ája", 1, 0}, {"Cyril", 1, 0}, {"Ája", 2, 0, true}}));

  const auto careers = careers_by_name();
  const stats::Career& aja = careers.at("Ája");
  EXPECT_EQ(aja.games, 2);
  EXPECT_EQ(aja.wins, 1);
  EXPECT_DOUBLE_EQ(aja.share, 0.5);
  EXPECT_DOUBLE_EQ(aja.placing, 1.5);
  EXPECT_DOUBLE_EQ(aja.per_turn, 600.0 / 4);  // the wipe is a turn of 0
  EXPECT_EQ(aja.wipeouts, 1);
  const stats::Career& boza = careers.at("Bóža");
  EXPECT_EQ(boza.games, 2);
  EXPECT_EQ(boza.wins, 1);
  EXPECT_DOUBLE_EQ(boza.per_turn, 900.0 / 4);
  EXPECT_EQ(boza.wipeouts, 0);
  // Cyril sits only in an abandoned game.
  EXPECT_EQ(careers.count("Cyril"), 0u);
}

// The mean per turn as the page shows it: rounded half away from zero, and a
// mean at the edge of the 64-bit range held there instead of flipping its sign.
TEST_F(Stats, CareerMeanPerTurnRoundsWithinTheRangeOfTotals) {
  constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::vector<std::int64_t> values;
    std::int64_t shown;
  } cases[] = {
      {{MAX}, MAX}, {{MAX, MAX}, MAX}, {{MIN}, MIN}, {{MIN, MIN}, MIN},
      {{1, 2}, 2},  {{-1, -2}, -2},    {{2, 2, 3}, 2},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "Hráč " + std::to_string(i);
    std::vector<Entry> entries;
    for (const std::int64_t value : cases[i].values)
      entries.push_back({name, static_cast<std::int64_t>(entries.size()) + 1, value});
    finished({name}, entries, name);
  }
  const auto careers = careers_by_name();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const stats::Career& career = careers.at("Hráč " + std::to_string(i));
    EXPECT_EQ(stats::rounded(career.per_turn), cases[i].shown) << ::testing::PrintToString(cases[i].values);
  }
}

TEST_F(Stats, CareersSortByShareThenPlacingThenGames) {
  // Franta wins his only game; Ema, Ája and Bóža each win 1 of 2, with average
  // places 1, 1.5 and 2; Dana and Cyril win nothing, averaging 2 and 2.75.
  const std::vector<std::string> ab = {"Ája", "Bóža", "Cyril"};
  finished(ab, rounds(ab, {{900, 100, 500}}), "Ája");    // Ája 1, Cyril 2, Bóža 3
  finished(ab, rounds(ab, {{400, 800, 100}}), "Bóža");   // Bóža 1, Ája 2, Cyril 3
  finished({"Dana", "Ema"}, rounds({"Dana", "Ema"}, {{100, 300}}), "Ema");
  finished({"Dana", "Ema", "Cyril"}, {{"Dana", 1, 200}, {"Ema", 1, 300}, {"Cyril", 1, 100}}, "");
  finished({"Dana", "Cyril", "Franta"}, rounds({"Dana", "Cyril", "Franta"}, {{200, 100, 300}}), "Franta");
  EXPECT_EQ(career_names(), (std::vector<std::string>{"Franta", "Ema", "Ája", "Bóža", "Dana", "Cyril"}));
}

TEST_F(Stats, EqualShareAndPlacingPutMoreGamesFirst) {
  finished({"Ája", "Bóža"}, rounds({"Ája", "Bóža"}, {{100, 200}}), "Bóža");
  finished({"Cyril", "Dana"}, rounds({"Cyril", "Dana"}, {{100, 200}}), "Dana");
  finished({"Cyril", "Ema"}, rounds({"Cyril", "Ema"}, {{100, 200}}), "Ema");
  // Ája and Cyril: no wins, always 2nd; Cyril has played more.
  const auto names = career_names();
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[3], "Cyril");
  EXPECT_EQ(names[4], "Ája");
}

// Games played through the rules and stored turn by turn: the statistics' totals
// must agree with the rules' own totals for every seat, whatever the wipes.
TEST_F(Stats, FinalTotalsAgreeWithTheRules) {
  db.exec("PRAGMA synchronous = OFF");  // thousands of small commits; durability is not under test
  std::mt19937_64 random(20260812);
  const std::vector<std::string> pool = {"Ája", "Bóža", "Cyril", "Dana", "Ema", "Franta", "Gábina"};
  std::map<std::int64_t, core::Game> played;
  int wipes = 0;
  for (int n = 0; n < 300; ++n) {
    std::vector<std::string> names = pool;
    std::shuffle(names.begin(), names.end(), random);
    names.resize(1 + random() % 4);
    core::Game rules(names, 400);
    const std::int64_t id = storage::create_game(db, names, rules.final_score());
    const std::size_t length = 1 + random() % 40;  // some games stop before anyone wins
    while (rules.turns().size() < length && !rules.finished()) {
      const std::int64_t value = random() % 5 < 2 ? 0 : 50 * static_cast<std::int64_t>(random() % 6) - 50;
      const core::TurnResult result = rules.add_score(value);
      wipes += result.was_reset;
      storage::add_turn(db, id, result.turn);
    }
    if (rules.finished()) storage::finish_game(db, id, rules.winner());
    played.emplace(id, std::move(rules));
  }
  ASSERT_GT(wipes, 50);

  const auto totals = seat_totals();
  ASSERT_EQ(totals.size(), played.size());
  for (const auto& [id, rules] : played) {
    const auto seats = rules.totals();
    std::map<std::string, std::int64_t> expected(seats.begin(), seats.end());
    EXPECT_EQ(totals.at(id), expected) << "game " << id;
  }
}

// A player's page: figures equal to the careers table's, every game they sat
// in newest first with place, total and winner, and their best turns.
TEST_F(Stats, PlayerIsTheCareerRowWithTheirGamesAndBestTurns) {
  const std::vector<std::string> three = {"Ája", "Bóža", "Cyril"};
  const auto won = finished(three, rounds(three, {{600, 200, 600}, {300, 100, 100}}), "Ája");  // Ája 900, Cyril 700
  const auto lost = finished({"Bóža", "Ája"}, {{"Bóža", 1, 950}, {"Ája", 1, 0}, {"Bóža", 2, 0}, {"Ája", 2, 0},
                                              {"Bóža", 3, 100}, {"Ája", 3, 0, true}},
                             "Bóža");
  const auto tie = finished({"Ája", "Dana", "Emil"}, rounds({"Ája", "Dana", "Emil"}, {{500, 500, 700}}), "Emil");
  const auto running = game({"Ája", "Cyril"}, rounds({"Ája", "Cyril"}, {{950, 40}}));
  storage::abandon_game(db, game({"Cyril", "Dana"}, rounds({"Cyril", "Dana"}, {{10, 20}})));  // without Ája

  const std::int64_t aja = player_id("Ája");

  const stats::Player p = stats::player(db, aja);
  EXPECT_EQ(p.name, "Ája");
  ASSERT_TRUE(p.career);
  const stats::Career& table = careers_by_name().at("Ája");
  EXPECT_EQ(p.career->player_id, aja);
  EXPECT_EQ(p.career->games, table.games);
  EXPECT_EQ(p.career->wins, table.wins);
  EXPECT_DOUBLE_EQ(p.career->share, table.share);
  EXPECT_DOUBLE_EQ(p.career->placing, table.placing);
  EXPECT_DOUBLE_EQ(p.career->per_turn, table.per_turn);
  EXPECT_EQ(p.career->wipeouts, table.wipeouts);
  EXPECT_EQ(table.games, 3);
  EXPECT_DOUBLE_EQ(table.placing, (1.0 + 2 + 2) / 3) << "a tie for second shares the place";

  const struct {
    std::int64_t game_id;
    std::string status;
    std::int64_t total, place;
    std::string winner;
  } expected[] = {
      {running, "probíhá", 950, 1, ""},
      {tie, "dohráno", 500, 2, "Emil"},
      {lost, "dohráno", 0, 2, "Bóža"},
      {won, "dohráno", 900, 1, "Ája"},
  };
  ASSERT_EQ(p.games.size(), std::size(expected)) << "newest first, the abandoned game without her left out";
  for (std::size_t i = 0; i < p.games.size(); ++i) {
    const auto& g = p.games[i];
    EXPECT_EQ(g.game_id, expected[i].game_id) << i;
    EXPECT_EQ(g.status, expected[i].status) << i;
    EXPECT_EQ(g.total, expected[i].total) << i;
    EXPECT_EQ(g.place, expected[i].place) << i;
    EXPECT_EQ(g.winner, expected[i].winner) << i;
    EXPECT_EQ(g.final_score, 10000) << i;
  }

  std::vector<std::pair<std::int64_t, std::int64_t>> best;  // value, game
  for (const auto& turn : p.best_turns) best.emplace_back(turn.value, turn.game_id);
  EXPECT_EQ(best, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                      {950, running}, {600, won}, {500, tie}, {300, won}, {0, lost}}))
      << "the highest five of any game, the first entered of equals first";

  // A player without games has a page of nothing; an unknown id has none.
  const stats::Player fresh = stats::player(db, storage::get_or_create_player(db, "Franta"));
  EXPECT_FALSE(fresh.career);
  EXPECT_TRUE(fresh.games.empty());
  EXPECT_TRUE(fresh.best_turns.empty());
  try {
    stats::player(db, 9999);
    ADD_FAILURE() << "a page for an unknown id";
  } catch (const storage::NotFound& missing) {
    EXPECT_STREQ(missing.what(), "Hráč 9999 neexistuje.");
  }
}

// An evening runs from six in the morning of its date to six the next morning,
// so a night of play past midnight stays one evening.
TEST_F(Stats, EveningIsTheDateOfTheFinishWithTheSmallHoursCountingToTheDayBefore) {
  for (const auto& [player, finish] : std::vector<std::pair<std::string, std::string>>{
           {"Ráno", "2026-08-12T05:59:59"},
           {"Šestá", "2026-08-12T06:00:00"},
           {"Večer", "2026-08-12T23:59:59"},
           {"Půlnoc", "2026-08-13T00:00:00"},
           {"Noc", "2026-08-13T05:59:59"},
           {"Další", "2026-08-13T06:00:00"},
           {"Silvestr", "2026-12-31T23:30:00"},
           {"Nový rok", "2027-01-01T03:00:00"},
           {"Přestupný", "2028-02-29T22:00:00"},
           {"Březen", "2028-03-01T05:00:00"},
       })
    ended_at(finished({player}, {{player, 1, 100}}, player), finish);

  const std::vector<std::string> twelfth = {"Šestá", "Večer", "Půlnoc", "Noc"};
  const struct {
    const char* at;
    std::vector<std::string> players;
  } cases[] = {
      {"2026-08-12T06:00:00", twelfth},
      {"2026-08-12T21:00:00", twelfth},
      {"2026-08-13T05:59:59", twelfth},  // still the night of the 12th
      {"2026-08-12T05:59:59", {"Ráno"}},  // the night of the 11th
      {"2026-08-13T06:00:00", {"Další"}},
      {"2027-01-01T04:00:00", {"Silvestr", "Nový rok"}},  // across the year's end
      {"2028-02-29T23:00:00", {"Přestupný", "Březen"}},   // across a leap day
      {"2026-08-14T20:00:00", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(evening_names(c.at), c.players) << c.at;
}

// Games, wins, the best turn (a wiped one too) and the final totals added up,
// of finished games only; most wins first, then most points.
TEST_F(Stats, EveningSumsUpTheFinishedGamesOfTheNight) {
  const auto first = finished({"Ája", "Bóža", "Dana"}, rounds({"Ája", "Bóža", "Dana"}, {{600, 200, 50}, {300, 0, 0}}),
                              "Ája");  // 900, 200, 50
  const auto second = finished({"Bóža", "Ája", "Cyril"},
                               {{"Bóža", 1, 950}, {"Ája", 1, 700}, {"Cyril", 1, 300}, {"Ája", 2, 0}, {"Ája", 3, 0},
                                {"Ája", 4, 0, true}, {"Ája", 5, 100}, {"Cyril", 2, 500}},
                               "Bóža");  // 950, 100 after her wipe, 800
  const auto third = finished({"Ája", "Cyril", "Gusta"}, rounds({"Ája", "Cyril"}, {{500, 400}}), "Ája");  // Gusta never threw
  const auto before = finished({"Dana", "Ája"}, rounds({"Dana", "Ája"}, {{990, 10}}), "Dana");
  const auto running = game({"Emil", "Ája"}, rounds({"Emil", "Ája"}, {{980, 5}}));
  const auto left = game({"Franta", "Dana"}, rounds({"Franta", "Dana"}, {{970, 5}}));
  storage::abandon_game(db, left);
  ended_at(first, "2026-08-12T19:00:00");
  ended_at(second, "2026-08-12T22:30:00");
  ended_at(third, "2026-08-13T01:15:00");
  ended_at(before, "2026-08-10T21:00:00");
  ended_at(left, "2026-08-12T20:00:00");
  ASSERT_NE(running, 0);

  const struct {
    std::string name;
    std::int64_t games, wins;
    std::optional<std::int64_t> best_turn;
    std::int64_t points;
  } expected[] = {
      {"Ája", 3, 2, 700, 900 + 100 + 500},
      {"Bóža", 2, 1, 950, 200 + 950},
      {"Cyril", 2, 0, 500, 800 + 400},
      {"Dana", 1, 0, 50, 50},
      {"Gusta", 1, 0, std::nullopt, 0},
  };
  const auto rows = stats::evening(db, storage::parse_stored_time("2026-08-13T01:30:00"));
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, expected[i].name) << i;
    EXPECT_EQ(rows[i].games, expected[i].games) << expected[i].name;
    EXPECT_EQ(rows[i].wins, expected[i].wins) << expected[i].name;
    EXPECT_EQ(rows[i].best_turn, expected[i].best_turn) << expected[i].name;
    EXPECT_EQ(rows[i].points, expected[i].points) << expected[i].name;
  }
}

}  // namespace
