// stats: records and careers across games, for the hall of fame.
//
// Everything is computed afresh from the stored turns each time it is asked
// for; nothing is stored or cached. A final total is the sum of a player's
// values after their last wiping turn (stored reset exactly 1) in that game,
// exactly what the rules give when the game is rebuilt. Records look at every
// turn (best turn) or at finished games (best final total, fastest win);
// careers count finished games only.
//
// Each call reads the turns once, in entry order, and folds them per game and
// player as it goes: a grouping in SQL would sort a million turns, which takes
// seconds, while the fold's cost grows only with the number of turns.
// Reads only. Safe on any thread that owns the connection it is given.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stats {

// The final total of one seat of one game (of any status); 0 without turns.
struct SeatTotal {
  std::int64_t game_id = 0;
  std::int64_t player_id = 0;
  std::int64_t total = 0;
};

// Every seat of every game, by game and seat.
std::vector<SeatTotal> totals(SQLite::Database& db);

struct BestTurn {
  std::string name;  // the player's current display name
  std::int64_t value = 0;
  std::int64_t game_id = 0;
  std::string at;  // stored time of the turn
};

struct BestScore {
  std::string name;
  std::int64_t total = 0;
  std::int64_t game_id = 0;
  std::string finished_at;
};

struct Fastest {
  std::string name;  // the winner
  std::int64_t game_id = 0;
  std::int64_t rounds = 0;
  std::string finished_at;
};

struct Records {
  std::optional<BestTurn> best_turn;    // highest turn of any game, first entered on a tie
  std::optional<BestScore> best_score;  // highest final total of a finished game; earliest game, then seat, on a tie
  std::optional<Fastest> fastest;       // finished game with a winner and fewest rounds, lowest id on a tie
};

Records records(SQLite::Database& db);

// One player's showing over the finished games they sat in.
struct Career {
  std::string name;
  std::int64_t games = 0;
  std::int64_t wins = 0;
  double share = 0;      // wins / games
  double placing = 0;    // mean competition rank (equal totals share a place)
  double per_turn = 0;   // mean value of their turns, a wipe counting as 0
  std::int64_t wipeouts = 0;
};

// Players with at least one finished game: share descending, then placing
// ascending, then games descending; otherwise in order of player id.
std::vector<Career> careers(SQLite::Database& db);

// A career figure as the page shows it: rounded to the nearest whole number
// (halves away from zero) and held at the edge of the 64-bit range like every
// total, so an absurd mean never shows with its sign flipped.
std::int64_t rounded(double figure);

// Both, from one reading of the turns: what the hall of fame shows.
struct Overview {
  Records records;
  std::vector<Career> careers;
};
Overview overview(SQLite::Database& db);

}  // namespace stats
