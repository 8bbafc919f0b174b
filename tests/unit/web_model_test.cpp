// The score sheet and the page model, built from real games played through the rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core.h"
#include "scoped_env.h"
#include "storage.h"
#include "web/app/model.h"
#include "web/draw/filters.h"

namespace {

using Values = std::vector<std::int64_t>;

// A game far from its target, with `values` entered one after another in seat order.
core::Game _played(std::vector<std::string> names, const Values& values, std::int64_t target = 1'000'000) {
  // The default target lies far above any total these values reach, so no game here ends by
  // reaching it unless a caller passes a lower target.
  core::Game game(std::move(names), target);
  // Values go to the seats in turn order, so with two players the even indices are seat 0 and the
  // odd ones seat 1.
  for (const auto value : values) game.add_score(value);
  return game;
}

// `rounds` complete rounds of two players scoring 10 and 20.
core::Game _rounds(int rounds) {
  Values values;
  // Each round appends 10 then 20, so every seat 0 cell holds 10 and every seat 1 cell holds 20.
  for (int r = 0; r < rounds; ++r) values.insert(values.end(), {10, 20});
  return _played({"Eva", "Adam"}, values);
}

// The round numbers in the order the sheet lists its rows, which is newest first.
std::vector<std::int64_t> _round_numbers(const web::Sheet& sheet) {
  std::vector<std::int64_t> numbers;
  for (const auto& row : sheet.rows) numbers.push_back(row.round);
  return numbers;
}

// Inclusive and descending: _countdown(16, 2) gives the 15 numbers from 16 down to 2, and from
// below to gives an empty vector.
std::vector<std::int64_t> _countdown(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> numbers;
  for (auto n = from; n >= to; --n) numbers.push_back(n);
  return numbers;
}

// The cell of `seat` in round `round`; fails the test when the sheet has no such row.
web::Cell _cell(const web::Sheet& sheet, std::int64_t round, std::size_t seat) {
  // at() throws for a seat past the row's cells, which also fails the test.
  for (const auto& row : sheet.rows)
    if (row.round == round) return row.cells.at(seat);
  // ADD_FAILURE lets the test go on, and the default Cell returned then lets the caller's checks
  // run.
  ADD_FAILURE() << "no row for round " << round;
  return {};
}

// With no turns there are no rows at all, not an empty row for round 1.
TEST(Scoresheet, GameWithoutTurnsHasNoRows) {
  const web::Sheet sheet = web::scoresheet(core::Game({"Eva", "Adam"}));
  EXPECT_TRUE(sheet.rows.empty());
  EXPECT_EQ(sheet.hidden, 0);
}

// Four values over three seats fill round 1 and leave round 2 with only seat 0's 40. The other two
// cells hold no value and are neither reset nor struck.
TEST(Scoresheet, UnfinishedRoundOnTopWithAbsentCells) {
  const web::Sheet sheet = web::scoresheet(_played({"Eva", "Adam", "Bára"}, {10, 20, 30, 40}));
  // Rows run newest first, so the unfinished round 2 sits on top.
  ASSERT_EQ(_round_numbers(sheet), (std::vector<std::int64_t>{2, 1}));
  const auto& newest = sheet.rows[0].cells;
  ASSERT_EQ(newest.size(), 3u);
  EXPECT_EQ(newest[0].value, 40);
  for (std::size_t seat : {1u, 2u}) {
    EXPECT_EQ(newest[seat].value, std::nullopt);
    EXPECT_FALSE(newest[seat].reset);
    EXPECT_FALSE(newest[seat].struck);
  }
  const auto& oldest = sheet.rows[1].cells;
  ASSERT_EQ(oldest.size(), 3u);
  EXPECT_EQ(oldest[0].value, 10);
  EXPECT_EQ(oldest[1].value, 20);
  EXPECT_EQ(oldest[2].value, 30);
}

// 16 rounds show rounds 16 to 2 with 1 hidden. 50 rounds show rounds 50 to 36, 15 rows, and count
// the 35 older rounds in hidden.
TEST(Scoresheet, KeepsTheNewestFifteenRoundsAndCountsTheRest) {
  const struct {
    int rounds;
    std::int64_t oldest_shown, hidden;
  } cases[] = {{1, 1, 0}, {15, 1, 0}, {16, 2, 1}, {50, 36, 35}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rounds) + " rounds");
    const web::Sheet sheet = web::scoresheet(_rounds(c.rounds));
    EXPECT_EQ(_round_numbers(sheet), _countdown(c.rounds, c.oldest_shown));
    EXPECT_EQ(sheet.hidden, c.hidden);
    // Every kept row is complete here, since each round holds both turns.
    for (const auto& row : sheet.rows) {
      ASSERT_EQ(row.cells.size(), 2u);
      EXPECT_EQ(row.cells[0].value, 10);
      EXPECT_EQ(row.cells[1].value, 20);
    }
  }
}

// Eva's third zero in a row is her wipe. Her rounds 1 to 4 are struck, the wipe cell is reset but
// not struck, rounds 6 and 7 are plain, and no cell of Adam's is touched.
TEST(Scoresheet, WipeInRoundFiveStrikesThatPlayersEarlierTurnsOnly) {
  // Eva: 50, 60, then zeros in rounds 3, 4 and 5 (the wipe), then 70 and 80.
  const core::Game game = _played({"Eva", "Adam"}, {50, 5, 60, 6, 0, 7, 0, 8, 0, 9, 70, 10, 80, 11});
  // Turns alternate seats, so index 8 is Eva's fifth turn, the wipe.
  ASSERT_TRUE(game.turns()[8].reset);
  const web::Sheet sheet = web::scoresheet(game);
  ASSERT_EQ(_round_numbers(sheet), _countdown(7, 1));
  for (std::int64_t round = 1; round <= 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_TRUE(_cell(sheet, round, 0).struck);
    EXPECT_FALSE(_cell(sheet, round, 0).reset);
  }
  const web::Cell wipe = _cell(sheet, 5, 0);
  EXPECT_EQ(wipe.value, 0);
  EXPECT_TRUE(wipe.reset);
  EXPECT_FALSE(wipe.struck);
  for (std::int64_t round : {6, 7}) {
    EXPECT_FALSE(_cell(sheet, round, 0).struck) << round;
    EXPECT_FALSE(_cell(sheet, round, 0).reset) << round;
  }
  for (std::int64_t round = 1; round <= 7; ++round) {
    EXPECT_FALSE(_cell(sheet, round, 1).struck) << round;
    EXPECT_FALSE(_cell(sheet, round, 1).reset) << round;
  }
  // Only the 70 and 80 after the wipe count toward Eva's total: 150.
  EXPECT_EQ(game.totals()[0].second, 150);
}

// The second wipe strikes everything before it. That includes the 40 of round 4 and the first
// wipe's cell in round 3, which stays marked reset as well.
TEST(Scoresheet, TwoWipesStrikeEverythingBeforeTheLastOne) {
  // Eva alone: zeros in rounds 1-3 (wipe), 40 in round 4, zeros in rounds 5-7 (wipe), then 90.
  const web::Sheet sheet = web::scoresheet(_played({"Eva"}, {0, 0, 0, 40, 0, 0, 0, 90}));
  ASSERT_EQ(_round_numbers(sheet), _countdown(8, 1));
  for (std::int64_t round = 1; round <= 6; ++round) EXPECT_TRUE(_cell(sheet, round, 0).struck) << round;
  EXPECT_TRUE(_cell(sheet, 3, 0).reset);
  EXPECT_TRUE(_cell(sheet, 7, 0).reset);
  EXPECT_FALSE(_cell(sheet, 7, 0).struck);
  EXPECT_FALSE(_cell(sheet, 8, 0).struck);
  // Only the value after the last wipe stays unstruck.
  EXPECT_EQ(_cell(sheet, 8, 0).value, 90);
}

// For random games of 1 to 5 seats, the unstruck, unreset values on the sheet must sum to core's
// total for each seat. The fixed seed makes all 300 trials repeatable.
TEST(Scoresheet, UnstruckPointsAddUpToTheTotalsInRandomGames) {
  std::mt19937 random(20260812);
  // Four zeros among ten choices make runs of three zeros, and so wipes, common.
  const Values points = {0, 0, 0, 0, 50, 100, 150, 300, 450, 1000};
  const std::vector<std::string> everybody = {"Eva", "Adam", "Bára", "Cyril", "Dana"};
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t seats = 1 + random() % everybody.size();
    core::Game game({everybody.begin(), everybody.begin() + static_cast<long>(seats)}, 1'000'000);
    // At most seats * BOARD_ROUNDS turns keep every round on the sheet, so hidden stays 0.
    const std::size_t turns = random() % (seats * web::BOARD_ROUNDS + 1);  // nothing hidden
    for (std::size_t t = 0; t < turns; ++t) game.add_score(points[random() % points.size()]);
    SCOPED_TRACE("trial " + std::to_string(trial));

    const web::Sheet sheet = web::scoresheet(game);
    ASSERT_EQ(sheet.hidden, 0);
    // Rows are the rounds begun, turns over seats rounded up: 7 turns on 3 seats give 3 rows.
    ASSERT_EQ(sheet.rows.size(), (turns + seats - 1) / seats);
    std::vector<std::int64_t> sums(seats, 0);
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
      const auto& row = sheet.rows[r];
      // Row r carries the round number, counting down from the number of rows to 1.
      EXPECT_EQ(row.round, static_cast<std::int64_t>(sheet.rows.size() - r));
      ASSERT_EQ(row.cells.size(), seats);
      for (std::size_t seat = 0; seat < seats; ++seat) {
        const web::Cell& cell = row.cells[seat];
        // Only the top row may hold cells without a value.
        if (r > 0) {
          EXPECT_TRUE(cell.value.has_value()) << "an older round is incomplete";
        }
        if (cell.reset) {
          EXPECT_EQ(cell.value, 0);
        }
        // Reset cells hold zero, so skipping them changes no sum. Struck cells are left out
        // because the later wipe cancelled them.
        if (cell.value && !cell.struck && !cell.reset) sums[seat] += *cell.value;
      }
    }
    const auto totals = game.totals();
    for (std::size_t seat = 0; seat < seats; ++seat) EXPECT_EQ(sums[seat], totals[seat].second) << totals[seat].first;
  }
}

// view() runs address discovery; VELMO_HOST fixes its answer.
class PageModelOf : public ::testing::Test {
 protected:
  // Set for the fixture's whole life, so address discovery in each test answers this host.
  ScopedEnv host_{"VELMO_HOST", "192.168.1.50"};

  // Id 9 and target 300 are fixed, and a winner id is set only when a winner name is given.
  static storage::GameRow _row(std::string_view status, std::string winner_name) {
    storage::GameRow row;
    row.id = 9;
    row.final_score = 300;
    row.status = std::string(status);
    row.started_at = "2026-08-12T19:05:33";
    if (!winner_name.empty()) row.winner_id = 1;
    row.winner_name = std::move(winner_name);
    return row;
  }

  // The page model of a game read without turns' ids, nor a rematch.
  static web::PageModel _model(core::Game game, storage::GameRow row) {
    // These models carry no turn ids and no rematch.
    return web::page_model({.game = std::move(game), .row = std::move(row), .turn_ids = {}, .rematch = std::nullopt});
  }
};

// address_key gives the host from VELMO_HOST instead of a discovered address.
TEST_F(PageModelOf, AddressKeyIsTheForcedHost) { EXPECT_EQ(web::address_key(), "192.168.1.50"); }

// Before any turn the first seat is on turn, nobody has won, and every seat has a zero streak and
// a zero total.
TEST_F(PageModelOf, GameWithoutTurns) {
  const web::PageModel m = _model(core::Game({"Eva", "Adam"}, 300), _row(storage::STATUS_RUNNING, ""));
  EXPECT_EQ(m.row.id, 9);
  EXPECT_EQ(m.row.final_score, 300);
  EXPECT_TRUE(m.sheet.rows.empty());
  EXPECT_EQ(m.sheet.hidden, 0);
  EXPECT_EQ(m.current, "Eva");
  EXPECT_EQ(m.winner, "");
  EXPECT_EQ(m.streaks, (core::BySeat<std::int64_t>{{"Eva", 0}, {"Adam", 0}}));
  EXPECT_EQ(m.totals, (core::BySeat<std::int64_t>{{"Eva", 0}, {"Adam", 0}}));
  EXPECT_EQ(m.address_key, "192.168.1.50");
}

// Adam passes 300 by the turns, but the winner comes only from a finished row's stored name. A
// running or abandoned row shows none even when it has a name, and with no winner shown, Eva stays
// on turn after four values on two seats.
TEST_F(PageModelOf, WinnerComesFromTheStoredRowOnly) {
  // Adam reaches the target in round 2, so by the turns he has won.
  const Values won = {100, 200, 0, 150};
  const struct {
    std::string_view status;
    std::string winner_name;
    std::string winner, current;
  } cases[] = {
      {storage::STATUS_FINISHED, "Adam", "Adam", ""},
      {storage::STATUS_FINISHED, "Adam Nový", "Adam Nový", ""},  // renamed since: the stored name
      {storage::STATUS_FINISHED, "", "", "Eva"},                // no name: nobody shown, the turn goes on
      {storage::STATUS_RUNNING, "", "", "Eva"},
      {storage::STATUS_RUNNING, "Adam", "", "Eva"},  // a stale winner of a running game is not shown
      {storage::STATUS_ABANDONED, "", "", "Eva"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " / '" + c.winner_name + "'");
    const web::PageModel m = _model(_played({"Eva", "Adam"}, won, 300), _row(c.status, c.winner_name));
    EXPECT_EQ(m.winner, c.winner);
    EXPECT_EQ(m.current, c.current);
  }
}

// Five values on three seats put Bára on turn, and Adam's two zeros give him a streak of 2.
// Standings run by total, highest first: Eva 130, Bára 50, Adam 0. Running and abandoned rows show
// the same.
TEST_F(PageModelOf, RunningGameShowsThePlayerOnTurnAndTheStandings) {
  const core::Game game = _played({"Eva", "Adam", "Bára"}, {100, 0, 50, 30, 0});
  for (std::string_view status : {storage::STATUS_RUNNING, storage::STATUS_ABANDONED}) {
    const web::PageModel m = _model(game, _row(status, ""));
    EXPECT_EQ(m.winner, "");
    EXPECT_EQ(m.current, "Bára");
    EXPECT_EQ(m.totals, (core::BySeat<std::int64_t>{{"Eva", 130}, {"Adam", 0}, {"Bára", 50}}));
    EXPECT_EQ(m.streaks, (core::BySeat<std::int64_t>{{"Eva", 0}, {"Adam", 2}, {"Bára", 0}}));
    ASSERT_EQ(m.standings.size(), 3u);
    EXPECT_EQ(m.standings[0].name, "Eva");
    EXPECT_EQ(m.standings[1].name, "Bára");
    EXPECT_EQ(m.standings[2].name, "Adam");
    EXPECT_EQ(m.sheet.rows.size(), 2u);
  }
}

// A mark is one x per zero in the current run. Bára's third zero wiped her, so her streak is back
// to none and her mark is false, not an empty string.
TEST_F(PageModelOf, TemplateValuesMarkStreaksAndThePlayerOnTurn) {
  // Eva one zero, Adam two, Bára three (wiped, the count starts again).
  const core::Game game = _played({"Eva", "Adam", "Bára"}, {10, 10, 0, 10, 0, 0, 0, 0, 0});
  web::Data d = web::model_data(_model(game, _row(storage::STATUS_RUNNING, "")));
  const auto& players = d.get("players")->list_value();
  ASSERT_EQ(players.size(), 3u);
  const std::vector<std::string> names = {"Eva", "Adam", "Bára"};
  const std::vector<std::string> marks = {"x", "xx", ""};
  for (std::size_t seat = 0; seat < 3; ++seat) {
    SCOPED_TRACE(names[seat]);
    EXPECT_EQ(players[seat].get("name")->string_value(), names[seat]);
    const auto* streak = players[seat].get("streak");
    if (marks[seat].empty()) {
      EXPECT_TRUE(streak->is_false());
    } else {
      EXPECT_EQ(streak->string_value(), marks[seat]);
    }
    // Nine turns over three seats bring the turn back to seat 0, so on_turn is true only for Eva.
    EXPECT_EQ(players[seat].get("on_turn")->is_true(), seat == 0);
  }
}

}  // namespace

namespace {

// Standings order is Bára 350, Eva 130, Adam -40. Needed is the target minus the total, or false
// once the total reaches it: at 130 Eva has exactly reached it, and at -50 even Adam has.
TEST_F(PageModelOf, StandingsCarryTheStreakAndThePointsStillNeeded) {
  // Eva 130, Adam -40 after two zeros in a row, Bára 350 after one.
  const Values played = {100, -40, 350, 0, 0, 0, 30, 0};
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::int64_t target;
    std::vector<std::string> needed;  // best first: Bára, Eva, Adam, written as the page shows them; empty once reached
  } cases[] = {
      {300, {"", "170", "340"}},
      {130, {"", "", "170"}},
      {-50, {"", "", ""}},
      {most, {web::cislo(most - 350), web::cislo(most - 130), web::cislo(most)}},  // no wrap-around
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto row = _row(storage::STATUS_RUNNING, "");
    // The stored final_score, not the game's own target of one million, decides what is still
    // needed.
    row.final_score = c.target;  // the page reads the target from the stored row
    web::Data d = web::model_data(_model(_played({"Eva", "Adam", "Bára"}, played), row));
    const auto& standings = d.get("standings")->list_value();
    ASSERT_EQ(standings.size(), 3u);
    const std::vector<std::string> marks = {"x", "", "xx"};
    for (std::size_t i = 0; i < 3; ++i) {
      const auto* needed = standings[i].get("needed");
      EXPECT_EQ(needed->is_false() ? "" : needed->string_value(), c.needed[i]) << i;
      const auto* streak = standings[i].get("streak");
      EXPECT_EQ(streak->is_false() ? "" : streak->string_value(), marks[i]) << i;
    }
    // The streak_text of Adam's run of two zeros, last in the standings.
    EXPECT_EQ(standings[2].get("streak_text")->string_value(), "2 nuly v řadě");
  }
}

}  // namespace

namespace {

// Eva has won with 400 against 300. next is false while no rematch exists, and carries the rematch
// id as the text "12" once one is given.
TEST_F(PageModelOf, NextIsTheRematchOnceSomebodyStartedOne) {
  const core::Game won = _played({"Eva", "Adam"}, {400, 0}, 300);
  for (const std::optional<std::int64_t> rematch : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{12}}) {
    SCOPED_TRACE(rematch.value_or(0));
    web::Data d = web::model_data(web::page_model(
        {.game = won, .row = _row(storage::STATUS_FINISHED, "Eva"), .turn_ids = {}, .rematch = rematch}));
    const auto* next = d.get("next");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->is_false() ? "" : next->string_value(), rematch ? "12" : "");
  }
}

}  // namespace
