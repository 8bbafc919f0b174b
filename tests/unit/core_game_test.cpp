// The rules of one game: turn order, totals, wipes, winners, taking back, standings, rounds.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core.h"

namespace {

using core::Game;
using core::Turn;
using Names = std::vector<std::string>;
using Values = std::vector<std::int64_t>;

// A game after the given scores were entered one by one.
Game _played(const Names& names, std::int64_t target, const Values& values) {
  // Each value goes through add_score, so wipes and winners come out as in live play, with seats
  // taking turns in order. A value entered after the game has a winner throws GameOver, so each
  // case's list has to end at or before the winning turn.
  Game game(names, target);
  for (auto value : values) game.add_score(value);
  return game;
}

// Searches the seat/total pairs by exact name. A missing seat records a failure without stopping
// the test and returns 0, so the later checks still run.
std::int64_t _total_of(const Game& game, const std::string& name) {
  for (const auto& [seat, total] : game.totals()) {
    if (seat == name) return total;
  }
  ADD_FAILURE() << "no seat " << name;
  return 0;
}

// A turn in the form a stored log holds it, with a default timestamp, for the constructor that
// rebuilds a game from such a log.
Turn _stored(const std::string& player, std::int64_t round, std::int64_t value, bool reset = false) {
  return Turn{player, round, value, reset, core::LocalTime{}};
}

TEST(CoreGame, NewGameStartsAtFirstSeatWithNothingDerived) {
  // The target cannot affect a fresh game, not even 0 or -100, which all-zero totals already
  // reach: with no complete round played, nobody has won yet.
  for (std::int64_t target : {core::FINAL_SCORE, std::int64_t{0}, std::int64_t{-100}}) {
    SCOPED_TRACE(target);
    Game game({"Ana", "Bob", "Cyril"}, target);
    EXPECT_EQ(game.first(), "Ana");
    EXPECT_EQ(game.current_player(), "Ana");
    EXPECT_EQ(game.round_number(), 1);
    EXPECT_FALSE(game.round_complete());
    EXPECT_EQ(game.winner(), "");
    EXPECT_FALSE(game.finished());
    EXPECT_TRUE(game.rounds().empty());
    EXPECT_EQ(game.totals(), (core::BySeat<std::int64_t>{{"Ana", 0}, {"Bob", 0}, {"Cyril", 0}}));
    auto standings = game.standings();
    ASSERT_EQ(standings.size(), 3u);
    // All totals are equal here, yet ranks are 1, 2, 3 in seat order rather than shared.
    EXPECT_EQ((std::vector<std::pair<std::int64_t, std::string>>{
                  {standings[0].rank, standings[0].name},
                  {standings[1].rank, standings[1].name},
                  {standings[2].rank, standings[2].name}}),
              (std::vector<std::pair<std::int64_t, std::string>>{{1, "Ana"}, {2, "Bob"}, {3, "Cyril"}}));
  }
  // The two-argument form is used above; with only names, the target falls back to FINAL_SCORE.
  EXPECT_EQ(Game({"Ana"}).final_score(), core::FINAL_SCORE);
}

TEST(CoreGame, TurnsFollowSeatsAndRounds) {
  Game game({"A", "B", "C"}, 1000);
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"A", 1}, {"B", 1}, {"C", 1}, {"A", 2}, {"B", 2}};
  // Five scores over three seats: the round number moves to 2 only after seat C, and
  // round_complete is true only straight after the third score.
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(game.current_player(), expected[k].first);
    EXPECT_EQ(game.round_number(), expected[k].second);
    auto before = core::local_now();
    auto result = game.add_score(10);
    EXPECT_EQ(result.turn.player, expected[k].first);
    EXPECT_EQ(result.turn.round, expected[k].second);
    EXPECT_EQ(result.turn.value, 10);
    EXPECT_FALSE(result.turn.reset);
    EXPECT_FALSE(result.was_reset);
    // The turn's timestamp is taken during add_score, so it cannot be earlier than a clock reading
    // taken just before.
    EXPECT_GE(result.turn.at, before);
    EXPECT_EQ(game.turns().back(), result.turn);
    EXPECT_EQ(game.round_complete(), k == 2);
  }
  EXPECT_EQ(game.round_number(), 2);
  EXPECT_EQ(game.turns_of("B").size(), 2u);
}

TEST(CoreGame, SinglePlayerWinsOnReachingTargetExactly) {
  // With one seat, every score completes a round, so the round number is already 2 after the first
  // score.
  Game game({"Ana"}, 500);
  auto first = game.add_score(300);
  EXPECT_EQ(first.winner, "");
  EXPECT_EQ(game.round_number(), 2);
  EXPECT_TRUE(game.round_complete());
  EXPECT_EQ(game.winner(), "");

  // 300 + 200 = 500 reaches the target exactly, which is enough to win.
  auto second = game.add_score(200);
  EXPECT_EQ(second.winner, "Ana");
  EXPECT_EQ(game.winner(), "Ana");
  EXPECT_TRUE(game.finished());

  try {
    game.add_score(100);
    FAIL() << "a won game took another score";
  } catch (const core::GameOver& e) {
    EXPECT_STREQ(e.what(), "Hra už má vítěze.");
  }
  // The refused score added nothing to the log.
  EXPECT_EQ(game.turns().size(), 2u);
  EXPECT_THROW(game.add_score(0), core::RulesError);  // GameOver is a rules error too
}

TEST(CoreGame, TargetReachedMidRoundWaitsForTheRoundToEnd) {
  // A's 520 passes 500 but only two of three seats have played. B's 560 then overtakes, and C's
  // 100 closes the round with B alone on top at 560, so B wins and A does not.
  Game game({"A", "B", "C"}, 500);
  EXPECT_EQ(game.add_score(520).winner, "");
  EXPECT_EQ(game.winner(), "");
  EXPECT_EQ(game.check_win(), "A");  // the leader is known, but the round is not over
  EXPECT_EQ(game.add_score(560).winner, "");
  auto last = game.add_score(100);
  EXPECT_EQ(last.winner, "B");
  EXPECT_EQ(game.winner(), "B");
}

// Winner after one complete round: the single highest total at or above the target.
TEST(CoreGame, WinnerNeedsASingleLeaderAtOrAboveTarget) {
  // Each case plays exactly one round, one value per seat in order.
  struct Case {
    const char* what;
    Names names;
    std::int64_t target;
    Values values;
    std::string winner;
    bool tie;  // nobody won although somebody reached the target
  };
  const std::vector<Case> cases = {
      {"nobody at the target", {"A", "B"}, 500, {499, 300}, "", false},
      {"equal to the target counts", {"A", "B"}, 500, {500, 499}, "A", false},
      {"higher total beats earlier seat", {"A", "B"}, 500, {600, 700}, "B", false},
      {"two tied at the top", {"A", "B"}, 500, {600, 600}, "", true},
      {"a tie below the target does not matter", {"A", "B", "C"}, 500, {300, 300, 500}, "C", false},
      {"three qualify, two share the top", {"A", "B", "C"}, 500, {700, 600, 700}, "", true},
      {"three qualify, one alone on top", {"A", "B", "C"}, 500, {600, 800, 600}, "B", false},
      {"target zero, single top", {"A", "B"}, 0, {0, -10}, "A", false},
      {"target zero, tied at zero", {"A", "B"}, 0, {0, 0}, "", true},
      {"target zero, nobody at it", {"A", "B"}, 0, {-5, -10}, "", false},
      {"negative target", {"A", "B", "C"}, -100, {-50, -20, -300}, "B", false},
      {"negative total below a negative target", {"A"}, -100, {-101}, "", false},
  };
  // Once a round is complete, winner() and check_win() agree, and the game counts as finished
  // exactly when there is a winner.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Game game = _played(c.names, c.target, c.values);
    EXPECT_EQ(game.winner(), c.winner);
    EXPECT_EQ(game.check_win(), c.winner);
    EXPECT_EQ(game.finished(), !c.winner.empty());
    EXPECT_EQ(game.tied_at_top(), c.tie);
  }
}

TEST(CoreGame, TieAtTheTopPlaysAnotherRound) {
  // A and B both end round 1 on 600, so nobody wins.
  Game game = _played({"A", "B"}, 500, {600, 600});
  EXPECT_EQ(game.winner(), "");
  EXPECT_FALSE(_played({"A", "B"}, 500, {600}).tied_at_top()) << "the round is not over";
  // A's 700 leads, but round 2 is not complete, so nothing is decided and the tie of the last
  // complete round still stands. B's 50 (650) completes the round and leaves A alone on top.
  auto next = game.add_score(100);
  EXPECT_EQ(next.turn.player, "A");
  EXPECT_EQ(next.turn.round, 2);
  EXPECT_EQ(next.winner, "");
  EXPECT_TRUE(game.tied_at_top()) << "the round after the tie is played out";
  EXPECT_EQ(game.add_score(50).winner, "A");
  EXPECT_FALSE(game.tied_at_top());
}

// Three zeros in a row wipe the total, whatever it was.
TEST(CoreGame, ThirdZeroInARowWipesTheTotal) {
  for (std::int64_t start : {std::int64_t{700}, std::int64_t{-300}}) {
    SCOPED_TRACE(start);
    // The values alternate seats, so A plays start, 0, 0 and B plays 40 three times, leaving A on
    // a streak of two zeros.
    Game game = _played({"A", "B"}, 10000, {start, 40, 0, 40, 0, 40});
    EXPECT_EQ(game.zero_streak("A"), 2);
    EXPECT_EQ(_total_of(game, "A"), start);
    // With a start of -300 the wipe raises the total to 0, so a wipe is not a loss of points.
    auto result = game.add_score(0);
    EXPECT_TRUE(result.was_reset);
    EXPECT_TRUE(result.turn.reset);
    EXPECT_EQ(result.turn.value, 0);
    EXPECT_EQ(result.turn.player, "A");
    EXPECT_TRUE(game.turns().back().reset);
    EXPECT_EQ(_total_of(game, "A"), 0);
    EXPECT_EQ(_total_of(game, "B"), 120);
    EXPECT_EQ(game.zero_streak("A"), 0);
  }
}

TEST(CoreGame, LongRunOfZerosWipesEveryThird) {
  // A single seat plays 250 and then seven zeros. The streak starts again from 0 after each wipe,
  // so the 3rd and 6th zeros wipe and the 7th leaves a streak of 1.
  Game game = _played({"A"}, 10000, {250});
  const std::vector<std::int64_t> streak_before = {0, 1, 2, 0, 1, 2, 0};
  for (std::size_t k = 0; k < streak_before.size(); ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_EQ(game.zero_streak("A"), streak_before[k]);
    EXPECT_EQ(game.add_score(0).was_reset, streak_before[k] == 2);
  }
  EXPECT_EQ(game.zero_streak("A"), 1);
  EXPECT_EQ(_total_of(game, "A"), 0);
}

TEST(CoreGame, NonZeroScoreEndsAStreak) {
  for (std::int64_t breaker : {std::int64_t{350}, std::int64_t{-350}}) {
    SCOPED_TRACE(breaker);
    // A plays 0, 0, then the breaker, then 0, so only one zero counts after the breaker. The next
    // zero makes two, with no wipe, and the total is the breaker alone.
    Game game = _played({"A"}, 10000, {0, 0, breaker, 0});
    EXPECT_EQ(game.zero_streak("A"), 1);
    EXPECT_FALSE(game.add_score(0).was_reset);
    EXPECT_EQ(game.zero_streak("A"), 2);
    EXPECT_EQ(_total_of(game, "A"), breaker);
  }
}

TEST(CoreGame, OtherPlayersZerosDoNotCount) {
  // A scores, then both A and B score zeros in turn: only B's own zeros make B's streak.
  Game game = _played({"A", "B"}, 10000, {100, 0, 0, 0, 0});
  // The turns ran A 100, B 0, A 0, B 0, A 0, so each seat has two zeros of its own and B plays
  // next.
  EXPECT_EQ(game.zero_streak("A"), 2);
  EXPECT_EQ(game.zero_streak("B"), 2);
  EXPECT_TRUE(game.add_score(0).was_reset);  // B's third
  EXPECT_EQ(game.zero_streak("A"), 2);
  EXPECT_EQ(_total_of(game, "A"), 100);

  // A plays 0, B plays 50, A plays 0. B's score sits between A's zeros but does not break A's
  // streak.
  Game interleaved = _played({"A", "B"}, 10000, {0, 50, 0});
  EXPECT_EQ(interleaved.zero_streak("A"), 2);
  EXPECT_EQ(interleaved.zero_streak("B"), 0);
}

TEST(CoreGame, UndoingAWipeGivesTheTotalBack) {
  // A's third zero wipes 400. Undoing that turn brings back both the 400 and the streak of two,
  // because both follow from the turns left in the log.
  Game game = _played({"A"}, 10000, {400, 0, 0, 0});
  EXPECT_EQ(_total_of(game, "A"), 0);
  auto removed = game.undo();
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(removed->reset);
  EXPECT_EQ(removed->value, 0);
  EXPECT_EQ(_total_of(game, "A"), 400);
  EXPECT_EQ(game.zero_streak("A"), 2);
  EXPECT_TRUE(game.add_score(0).was_reset);
}

TEST(CoreGame, UndoingTheWinningTurnReopensTheGame) {
  // A reaches 600 in round 2 against B's 300. B's 100 completes the round, so A wins on B's turn.
  Game game = _played({"A", "B"}, 500, {300, 200, 300});
  EXPECT_EQ(game.add_score(100).winner, "A");
  auto removed = game.undo();
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->player, "B");
  EXPECT_EQ(removed->value, 100);
  EXPECT_FALSE(game.finished());
  EXPECT_EQ(game.current_player(), "B");
  EXPECT_EQ(game.round_number(), 2);
  // After the undo, it is B's turn again in round 2. B's 600 makes 800 against A's 600, so the
  // winner is now B.
  auto again = game.add_score(600);
  EXPECT_EQ(again.turn.player, "B");
  EXPECT_EQ(again.winner, "B");
}

TEST(CoreGame, UndoRunsDownToAnEmptyLogAndStops) {
  Game game = _played({"A", "B"}, 500, {10, 20, 30});
  // Undo takes turns off the newest end first: 30, then 20, then 10.
  for (std::int64_t value : {30, 20, 10}) {
    auto removed = game.undo();
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->value, value);
  }
  // Undo on an empty log returns nothing and changes nothing. The seats and the target were never
  // part of the log.
  EXPECT_FALSE(game.undo().has_value());
  EXPECT_TRUE(game.turns().empty());
  EXPECT_EQ(game.current_player(), "A");
  EXPECT_EQ(game.round_number(), 1);
  EXPECT_EQ(game.names(), (Names{"A", "B"}));
  EXPECT_EQ(game.final_score(), 500);
}

TEST(CoreGame, ValuesAreTakenAsEntered) {
  // A plays -500 and 200, giving -300. B plays 0 twice, which is only two zeros, so there is no
  // wipe and B's total stays 0.
  Game game = _played({"A", "B"}, 10000, {-500, 0, 200, 0});
  EXPECT_EQ(_total_of(game, "A"), -300);
  EXPECT_EQ(game.turns()[0].value, -500);
  EXPECT_FALSE(game.turns()[1].reset);
  auto standings = game.standings();
  // B's 0 ranks above A's -300.
  EXPECT_EQ(standings[0].name, "B");
  EXPECT_EQ(standings[1].total, -300);
}

// A score past the most points, or one that would take its player's total
// there, either way, is refused and logs nothing; up to the edge it is taken
// exactly. A wipe takes any total to 0.
TEST(CoreGame, ScoresAndTotalsPastTheMostPointsAreRefused) {
  constexpr auto MOST = core::MOST_POINTS;
  constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
  constexpr auto MIN = std::numeric_limits<std::int64_t>::min();
  const struct {
    const char* what;
    Values before;  // the seat's own scores, a second seat scoring 1 after each
    std::int64_t value;
    bool taken;
  } cases[] = {
      {"the most", {}, MOST, true},
      {"the least", {}, -MOST, true},
      {"one past the most", {}, MOST + 1, false},
      {"one past the least", {}, -MOST - 1, false},
      {"the largest 64-bit number", {}, MAX, false},
      {"the smallest 64-bit number", {}, MIN, false},
      {"a total taken up to the most", {MOST - 5}, 5, true},
      {"a total taken past the most", {MOST}, 1, false},
      {"a total taken past the least", {-MOST}, -1, false},
      {"a total that would wrap", {MOST}, MOST, false},
      {"from the most down to the least", {MOST, -MOST}, -MOST, true},
      {"a zero at the most", {MOST}, 0, true},
      {"a wipe at the most", {MOST, 0, 0}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases depend on A's total, so it must be A's turn. Each earlier score of A's is followed
    // by B scoring 1, which passes the turn back to A.
    Game game({"A", "B"}, MAX);  // a target nobody reaches
    for (auto value : c.before) {
      game.add_score(value);
      game.add_score(1);
    }
    const auto total = _total_of(game, "A");
    const auto logged = game.turns();
    // A taken score moves the total by exactly its value. The exception is a third zero in a row,
    // as in the wipe case (MOST, 0, 0, then 0), which sets it to 0.
    if (c.taken) {
      const auto result = game.add_score(c.value);
      EXPECT_EQ(result.turn.value, c.value);
      EXPECT_EQ(_total_of(game, "A"), result.was_reset ? 0 : total + c.value);
    } else {
      EXPECT_THROW(game.add_score(c.value), core::PointsOutOfRange);
      // A refused score must leave the log equal to the copy taken before the attempt.
      EXPECT_EQ(game.turns(), logged);
    }
  }
}

// A correction is held to the same bound, at its own turn and at every later
// total it moves.
TEST(CoreGame, ACorrectionPastTheMostPointsIsRefused) {
  constexpr auto MOST = core::MOST_POINTS;
  // A's total is MOST-10 + 5 = MOST-5. Corrections return a new game, so every case starts from
  // this same unchanged game.
  const Game game = _played({"A", "B"}, std::numeric_limits<std::int64_t>::max(), {MOST - 10, 1, 5});
  const struct {
    const char* what;
    std::size_t position;
    std::int64_t value;
    bool taken;
  } cases[] = {
      {"the newest turn up to the most", 2, 10, true},
      {"the newest turn past it", 2, 11, false},
      {"an earlier turn taking a later total past it", 0, MOST - 4, false},
      {"an earlier turn keeping the later total at it", 0, MOST - 5, true},
      {"a value past it", 1, MOST + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.taken) {
      EXPECT_EQ(game.corrected(c.position, c.value).turns()[c.position].value, c.value);
    } else {
      EXPECT_THROW(game.corrected(c.position, c.value), core::PointsOutOfRange);
    }
  }
}

// A log stored before scores were bounded adds up without wrapping: a total
// stays at the edge of the range.
TEST(CoreGame, AStoredLogPastTheRangeStopsAtItsEdge) {
  constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
  constexpr auto MIN = std::numeric_limits<std::int64_t>::min();
  // A's total saturates: MAX + 1 stays at MAX rather than wrapping to a negative number.
  const Game high({"A", "B"}, 10000, {_stored("A", 1, MAX), _stored("B", 1, MAX), _stored("A", 2, 1)});
  EXPECT_EQ(_total_of(high, "A"), MAX);
  // MIN + -1 stays at MIN. Adding MAX then gives MIN + MAX = -1, which shows the sum was held at
  // the edge and did not wrap.
  const Game low({"A"}, 10000, {_stored("A", 1, MIN), _stored("A", 2, -1), _stored("A", 3, MAX)});
  EXPECT_EQ(_total_of(low, "A"), -1);
}

TEST(CoreGame, StandingsRankEqualTotalsBySeat) {
  // A and C tie on 500, yet they get ranks 2 and 3 by seat, unlike the shared places of
  // place_among.
  Game game = _played({"A", "B", "C"}, 10000, {500, 700, 500});
  auto standings = game.standings();
  ASSERT_EQ(standings.size(), 3u);
  const std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> expected = {
      {1, "B", 700}, {2, "A", 500}, {3, "C", 500}};
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(std::make_tuple(standings[k].rank, standings[k].name, standings[k].total), expected[k]);
  }

  // A full table of equal totals still reads in seat order.
  Names seats;
  // 24 one-letter seats from 'a' to 'x', all at 0 in a fresh game with the default target.
  for (char c = 'a'; c <= 'x'; ++c) seats.emplace_back(1, c);
  auto crowded = Game(seats).standings();
  for (std::size_t k = 0; k < seats.size(); ++k) {
    EXPECT_EQ(crowded[k].name, seats[k]);
    EXPECT_EQ(crowded[k].rank, static_cast<std::int64_t>(k) + 1);
  }
}

// The place a player holds in a game (what careers average): equal totals
// share one, and the next place skips as many as shared it.
TEST(CoreGame, PlacesShareEqualTotals) {
  // As the cases show, a total's place is one more than the number of totals strictly above it.
  // For 300 among 900, 600, 600 that is 1 + 3 = 4.
  const struct {
    std::vector<std::int64_t> totals;
    std::vector<std::int64_t> places;  // of each total, in the same order
  } cases[] = {
      {{900, 600, 600, 300}, {1, 2, 2, 4}},
      {{300, 600, 900, 600}, {4, 2, 1, 2}},  // seat order does not matter
      {{0, 0, 0}, {1, 1, 1}},                // nobody scored
      {{-50, 0}, {2, 1}},
      {{7}, {1}},
  };
  for (const auto& c : cases) {
    std::vector<std::int64_t> places;
    for (const auto total : c.totals) places.push_back(core::place_among(c.totals, total));
    EXPECT_EQ(places, c.places) << ::testing::PrintToString(c.totals);
  }
}

TEST(CoreGame, RoundsGridLeavesUnplayedSeatsEmpty) {
  // Four turns over three seats make two rounds, the second holding only A's turn.
  Game game = _played({"A", "B", "C"}, 10000, {10, 20, 30, 40});
  auto rounds = game.rounds();
  ASSERT_EQ(rounds.size(), 2u);
  EXPECT_EQ(rounds[0].number, 1);
  EXPECT_EQ(rounds[1].number, 2);
  const Names seats = {"A", "B", "C"};
  // Every round lists every seat in seat order, played or not. An unplayed seat has an empty
  // optional in place of a turn.
  for (std::size_t seat = 0; seat < 3; ++seat) {
    EXPECT_EQ(rounds[0].turns[seat].first, seats[seat]);
    EXPECT_EQ(rounds[0].turns[seat].second, game.turns()[seat]);
    EXPECT_EQ(rounds[1].turns[seat].first, seats[seat]);
  }
  EXPECT_EQ(rounds[1].turns[0].second, game.turns()[3]);
  EXPECT_FALSE(rounds[1].turns[1].second.has_value());
  EXPECT_FALSE(rounds[1].turns[2].second.has_value());
}

// A stored log is taken as it is: order from its length, everything else from the turns' fields.
TEST(CoreGame, RebuiltGameDerivesFromTheStoredLog) {
  // The stored round numbers 7 and 9 are ignored for order. Five turns over two seats make B next,
  // in round 5 / 2 + 1 = 3.
  Game game({"A", "B"}, 500,
            {_stored("A", 1, 0), _stored("B", 1, 300), _stored("A", 7, 0), _stored("B", 7, 300),
             _stored("A", 9, 0, true)});
  EXPECT_EQ(game.current_player(), "B");
  EXPECT_EQ(game.round_number(), 3);
  EXPECT_EQ(_total_of(game, "B"), 600);
  // A's third zero carries a stored reset flag, so A's streak starts again from 0.
  EXPECT_EQ(game.zero_streak("A"), 0);
  auto rounds = game.rounds();
  ASSERT_EQ(rounds.size(), 3u);
  EXPECT_EQ(rounds[1].number, 2);  // by position, not by the stored round field
  EXPECT_EQ(rounds[1].turns[0].second->round, 7);
  // B's 0 completes round 3 with B on 600 against A's 0, past the 500 target. The new turn is
  // numbered 3 by position, not from the stored 9.
  auto result = game.add_score(0);
  EXPECT_EQ(result.turn.round, 3);
  EXPECT_EQ(result.winner, "B");
}

// A corrected turn decides again as if the log had been entered so: the wipes
// and the winner of the corrected log are those of playing its values afresh.
TEST(CoreGame, CorrectionDecidesAgainOverTheCorrectedLog) {
  struct Case {
    const char* what;
    Values played;  // seats A, B; target 500
    std::size_t position;
    std::int64_t value;
    std::vector<bool> resets;  // of the corrected log
    std::string winner;
  };
  // Each case's list ends at or before any win, so _played accepts it. Correcting an earlier turn
  // may move the win, but a correction never makes it earlier than the last round.
  const std::vector<Case> cases = {
      {"a middle turn", {100, 200, 300, 50, 0, 0}, 2, 250, {false, false, false, false, false, false}, ""},
      {"a zero corrected to 50 removes a wipe",
       {0, 10, 0, 10, 0, 10, 0, 10}, 2, 50, {false, false, false, false, false, false, false, false}, ""},
      {"the wipe moves to the third zero after the corrected one",
       {0, 10, 50, 10, 0, 10, 0, 10, 0, 10}, 2, 0, {false, false, false, false, true, false, false, false, false, false}, ""},
      {"a value corrected to 0 makes a wipe", {0, 10, 0, 10, 50, 10}, 4, 0, {false, false, false, false, true, false}, ""},
      {"a win taken away", {300, 100, 300, 100}, 2, 100, {false, false, false, false}, ""},
      {"the winner changes", {300, 100, 300, 450}, 2, 100, {false, false, false, false}, "B"},
      {"won at the last round", {300, 100, 100, 100}, 2, 300, {false, false, false, false}, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Game game = _played({"A", "B"}, 500, c.played);
    const Game fixed = game.corrected(c.position, c.value);
    // The expected log is the played values with the one position replaced. It is played afresh to
    // compare resets and totals.
    Values values = c.played;
    values[c.position] = c.value;
    const Game replayed = _played({"A", "B"}, 500, values);
    ASSERT_EQ(fixed.turns().size(), game.turns().size());
    for (std::size_t k = 0; k < fixed.turns().size(); ++k) {
      EXPECT_EQ(fixed.turns()[k].value, values[k]) << k;
      EXPECT_EQ(fixed.turns()[k].reset, c.resets[k]) << k;
      EXPECT_EQ(fixed.turns()[k].reset, replayed.turns()[k].reset) << k;
      // Who played it, in which round and when stay as entered.
      EXPECT_EQ(fixed.turns()[k].player, game.turns()[k].player);
      EXPECT_EQ(fixed.turns()[k].round, game.turns()[k].round);
      EXPECT_EQ(fixed.turns()[k].at, game.turns()[k].at);
    }
    EXPECT_EQ(fixed.winner(), c.winner);
    EXPECT_EQ(fixed.totals(), replayed.totals());
    EXPECT_EQ(game.turns()[c.position].value, c.played[c.position]) << "the game itself is left as it was";
  }
}

// A correction that would have won the game before its newest turn is refused,
// naming the round it would have ended at; a position past the log is a fault.
TEST(CoreGame, CorrectionThatEndsTheGameEarlierIsRefused) {
  // Three rounds of A and B. Correcting A's round-2 score to 300 would give A 600 at the end of
  // round 2, with round 3 already logged.
  const Game game = _played({"A", "B"}, 500, {300, 100, 100, 100, 50, 50});
  try {
    game.corrected(2, 300);
    ADD_FAILURE() << "no refusal";
  } catch (const core::EndsEarlier& refused) {
    EXPECT_EQ(refused.round(), 2);
    EXPECT_STREQ(refused.what(),
                 "Po této opravě by hra skončila už po 2. kole, před tahy, které jsou zapsané potom. Nic se nezměnilo.");
  }
  // Position 6 equals the log's length of six turns, so it lies past the end. Position 5 is the
  // newest turn.
  EXPECT_THROW(game.corrected(6, 0), std::out_of_range);
  EXPECT_NO_THROW(game.corrected(5, 0));
}

TEST(CoreGame, UnseatedNamesHaveNoTurnsAndNoStreak) {
  // Lookups go by exact name: "Z" has no seat and "a" is not "A", so both give no turns and a
  // streak of 0.
  Game game = _played({"A", "B"}, 10000, {0, 0});
  EXPECT_TRUE(game.turns_of("Z").empty());
  EXPECT_EQ(game.zero_streak("Z"), 0);
  EXPECT_EQ(game.zero_streak("a"), 0);
}

TEST(CoreGame, ConstructorRefusesBadSeatings) {
  struct Case {
    Names names;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{}, "Hra potřebuje alespoň jednoho hráče."},
      {{"Eva", "Adam", "Eva"}, "Jména hráčů musí být unikátní."},
      {{"", ""}, "Jména hráčů musí být unikátní."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The GameOver handler comes first because GameOver is also a RulesError. In the other order,
    // the RulesError handler would catch a GameOver as well.
    try {
      Game game(c.names);
      FAIL() << "a game was built";
    } catch (const core::GameOver&) {
      FAIL() << "wrong kind of error";
    } catch (const core::RulesError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(CoreGame, NamesDifferingOnlyInCaseAreDifferentPlayers) {
  // "Eva" and "eva" are two seats with their own totals, so the constructor's check for unique
  // names is case-sensitive.
  Game game = _played({"Eva", "eva"}, 10000, {100, 200});
  EXPECT_EQ(game.totals(), (core::BySeat<std::int64_t>{{"Eva", 100}, {"eva", 200}}));
  EXPECT_EQ(game.turns_of("eva").size(), 1u);
  EXPECT_EQ(game.turns_of("eva")[0].value, 200);
}

}  // namespace
