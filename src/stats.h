// stats: records and careers across games, for the hall of fame.
//
// Everything is computed afresh by SQL over the stored turns each time it is
// asked for; nothing is stored or cached. A final total is the sum of a
// player's values after their last wiping turn in that game, exactly what the
// rules give when the game is rebuilt. Records look at every turn (best turn)
// or at finished games (best final total, fastest win); careers count finished
// games only. Each call groups the turns once, so it costs time in proportion
// to the number of turns, not seats times turns.
// Reads only; each query reads on its own, without a common transaction.
// Safe on any thread that owns the connection it is given.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stats {

// A WITH prelude, for a query to continue with ", ... SELECT" or a SELECT:
//   played(game_id, player_id, reset_id, points, turns, wipeouts, rounds) — each player's turns
//     in each game, summed once: newest wipe (or NULL), sum of values, count, wipes, last round;
//   last_reset(game_id, player_id, reset_id) — the newest wiping turn of a player in a game;
//   totals(game_id, player_id, total) — every seat of every game with its final total (0 without turns).
// Games of every status are included.
extern const char* const TOTALS;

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
  std::optional<BestScore> best_score;  // highest final total of a finished game, earliest game on a tie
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

}  // namespace stats
