// core: the rule book of one game.
//
// A game is its seated players, its target score and an ordered log of turns;
// whose turn it is, the rounds, the totals, the wipes, the winner and the
// standings are derived from that log on every read and never stored, so taking
// back a turn is just dropping it. The module does no input, output or storage.
// A Game is used by one thread at a time; the constants may be read by any.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace core {

inline constexpr std::int64_t FINAL_SCORE = 10000;  // default target of a new game
inline constexpr int ZEROS_TO_RESET = 3;            // zeros in a row that wipe a total

using Clock = std::chrono::system_clock;
// A date and time on the local wall clock, without a time zone: when a turn
// was entered.
using LocalTime = std::chrono::local_time<Clock::duration>;
// The local wall clock now. The time zone is read from the system once per
// process, not on every call.
LocalTime local_now();

// The most points a score, a total or a target may have, either way. The
// difference of any two (a lead, what a total lacks of the target) is then a
// 64-bit number too, so nothing shown of them wraps.
inline constexpr std::int64_t MOST_POINTS = 1'000'000'000'000'000'000;

// True when `points` lies within MOST_POINTS either way.
bool holds(std::int64_t points);

// A total plus a score, held at the edge of the 64-bit range instead of
// overflowing, for sums that no rule bounds (a log stored before scores were
// bounded, points over many games): a wrapped total would turn a huge lead
// into a huge debt.
std::int64_t add_to_total(std::int64_t total, std::int64_t value);

// The total after a turn of `value`: zero when the turn is a wipe, else the sum
// as add_to_total holds it. Every total the pages and the statistics show is
// made turn by turn with it.
std::int64_t total_after(std::int64_t total, std::int64_t value, bool wipe);
// The round that the next turn of a game with `turns` logged turns and `seats`
// seats belongs to, counted from 1: seats take turns in order, round after round.
std::int64_t round_after(std::size_t turns, std::size_t seats);

// The place of `total` among a game's `totals` (its own included): one more
// than the number of higher totals, so equal totals share a place (900, 600,
// 600 and 300 stand 1, 2, 2 and 4). The standings list equal totals in seat
// order; this is the place a player holds in the game, as careers count it.
std::int64_t place_among(const std::vector<std::int64_t>& totals, std::int64_t total);

// One score entry. A wipe is a turn of value 0 with `reset` set.
struct Turn {
  std::string player;
  std::int64_t round = 1;
  std::int64_t value = 0;
  bool reset = false;
  LocalTime at{};  // local wall-clock moment of entry

  bool operator==(const Turn&) const = default;
};

struct TurnResult {
  Turn turn;
  bool was_reset = false;
  std::string winner;  // empty while nobody has won
};

// A game that cannot be built: no players, or two equal names.
class RulesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A score past MOST_POINTS, or one that would take its player's total there.
class PointsOutOfRange : public RulesError {
 public:
  PointsOutOfRange() : RulesError("Tolik bodů hra nepojme.") {}
};

// A score offered to a game that already has a winner.
class GameOver : public RulesError {
 public:
  GameOver() : RulesError("Hra už má vítěze.") {}
};

// A correction after which the game would have been won at the end of an
// earlier round than its newest turn's: the turns after that round could not
// have been played.
class EndsEarlier : public RulesError {
 public:
  explicit EndsEarlier(std::int64_t round);
  std::int64_t round() const { return round_; }

 private:
  std::int64_t round_;
};

// A map from name to a value, one entry per seat, in seat order.
template <typename V>
using BySeat = std::vector<std::pair<std::string, V>>;

struct Standing {
  std::int64_t rank = 0;  // position 1..n; equal totals keep seat order
  std::string name;
  std::int64_t total = 0;
};

// One row of the grid of rounds: every seat mapped to its turn, or nothing yet.
struct Round {
  std::int64_t number = 0;
  BySeat<std::optional<Turn>> turns;
};

class Game {
 public:
  // Throws RulesError "Hra potřebuje alespoň jednoho hráče." for no names and
  // "Jména hráčů musí být unikátní." for two exactly equal names, in that order.
  // `turns` is a stored log in order of entry; it is not re-verified.
  explicit Game(std::vector<std::string> names, std::int64_t final_score = FINAL_SCORE,
                std::vector<Turn> turns = {});

  // Read-only, so the seating stays as checked: never empty, no two equal.
  const std::vector<std::string>& names() const { return names_; }  // seat order
  std::int64_t final_score() const { return final_score_; }
  const std::vector<Turn>& turns() const { return turns_; }  // oldest first

  // The player in the first seat, who opens every round.
  std::string first() const;
  // The player whose turn comes next: seats take turns in order, round after round.
  std::string current_player() const;
  // The round the next turn belongs to, counted from 1.
  std::int64_t round_number() const;
  // True when at least one turn is logged and every seat has played the last round.
  bool round_complete() const;
  // The game's winner, or empty: `check_win` asked only when a round is complete,
  // so a player who reaches the target mid-round lets the others finish it.
  std::string winner() const;
  // True once `winner` names somebody; no further score is accepted then.
  bool finished() const;
  // After the last complete round, two or more players share the highest
  // total at or above the target: nobody has won, and another round is played.
  bool tied_at_top() const;

  // The player's own turns, oldest first; empty for a name not seated.
  std::vector<Turn> turns_of(const std::string& player) const;
  // Every seat's total in seat order, wipes applied; turns of unseated names count for nobody.
  BySeat<std::int64_t> totals() const;
  // The player's zeros in a row since their last wipe or last non-zero score.
  std::int64_t zero_streak(const std::string& player) const;
  // Logs `value` for the current player, as a wipe when it is their third zero in
  // a row, and says who has won after it; throws GameOver once the game is won,
  // and PointsOutOfRange for a score past MOST_POINTS or one taking the total there.
  TurnResult add_score(std::int64_t value);
  // Drops the newest turn and gives it back, or nothing when no turn is logged.
  std::optional<Turn> undo();
  // The game as if the turn at `position` of the log (from 0) had been entered
  // as `value`: every turn keeps its player, round and time, and the wipes are
  // decided again turn by turn by the rule add_score uses. Throws EndsEarlier
  // when the corrected log is won at the end of a round before its newest turn,
  // PointsOutOfRange when the value or a total it moves lies past MOST_POINTS,
  // std::out_of_range for a position past the log.
  Game corrected(std::size_t position, std::int64_t value) const;
  // The single highest total at or above the target right now, or empty when nobody
  // has reached it or the top is shared. Unlike `winner`, it does not wait for the
  // round to end: it tells whether the current totals would win.
  std::string check_win() const;
  // Every seat ranked by total, highest first; equal totals keep seat order.
  std::vector<Standing> standings() const;
  // The log cut into rounds of one turn per seat; the last may be partial.
  std::vector<Round> rounds() const;

 private:
  std::vector<std::string> names_;
  std::int64_t final_score_;
  std::vector<Turn> turns_;  // changed only by add_score, undo and corrected's replay

  // Whether `value` as the player's next turn is the zero that wipes their total.
  bool _wipes(const std::string& player, std::int64_t value) const;
  // Throws PointsOutOfRange when `value`, or the player's total after it as
  // their next turn (unless it wipes), lies past MOST_POINTS.
  void _check_room(const std::string& player, std::int64_t value, bool reset) const;
};

}  // namespace core
