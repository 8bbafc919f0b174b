// stats: records and careers across games, for the hall of fame.
//
// Everything is computed afresh from the stored turns each time it is asked
// for; nothing is stored or cached. A final total is the sum of a player's
// values after their last wiping turn (stored reset exactly 1) in that game,
// exactly what the rules give when the game is rebuilt. Records look at every
// turn (best turn) or at finished games (best final total, fastest win);
// careers, a player's rivals and the evening's table count finished games only.
//
// Each call reads the turns once, in entry order, and folds them per game and
// player as it goes: a grouping in SQL would sort a million turns, which takes
// seconds, while the fold's cost grows only with the number of turns.
// Reads only. Safe on any thread that owns the connection it is given.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core.h"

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
  std::int64_t player_id = 0;
  std::int64_t value = 0;
  std::int64_t game_id = 0;
  std::string at;  // stored time of the turn
};

struct BestScore {
  std::string name;
  std::int64_t player_id = 0;
  std::int64_t total = 0;
  std::int64_t game_id = 0;
  std::string finished_at;
};

struct Fastest {
  std::string name;  // the winner
  std::int64_t player_id = 0;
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
  std::int64_t player_id = 0;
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

// One game a player sat in, as the player's page lists it.
struct PlayedGame {
  std::int64_t game_id = 0;
  std::string status;
  std::string started_at;
  std::string finished_at;  // empty while running
  std::int64_t final_score = 0;  // the game's target
  std::int64_t total = 0;   // the player's total at the end (so far, in a game not finished)
  std::int64_t place = 0;   // among the game's seats by total, as careers rank them
  std::optional<std::int64_t> winner_id;
  std::string winner;       // the winner's current name; empty without one
};

// One of a player's turns.
struct PlayerTurn {
  std::int64_t value = 0;
  std::int64_t game_id = 0;
  std::int64_t round = 0;
  std::string at;
};

inline constexpr std::size_t BEST_TURNS = 5;  // how many of a player's best turns the page shows

// Another player met in finished games.
struct Rival {
  std::int64_t player_id = 0;
  std::string name;
  std::int64_t games = 0;  // finished games both sat in
  std::int64_t ahead = 0;  // those of them in which the player placed better (a higher final total)
};

struct Player {
  std::int64_t id = 0;
  std::string name;
  std::optional<Career> career;        // exactly the careers table's row; none before a finished game
  std::vector<PlayedGame> games;       // every game the player sat in, newest first
  std::vector<PlayerTurn> best_turns;  // up to BEST_TURNS highest, in any game; the first entered of equals first
  std::vector<Rival> rivals;           // everybody met in finished games, the newest meeting first
};

// Everything about one player, read in one transaction from the games they
// sat in (so its cost follows their games, not the whole database);
// storage::NotFound ("Hráč 7 neexistuje.") for an unknown id.
Player player(SQLite::Database& db, std::int64_t player_id);

// A night's play that runs past midnight is one evening: a game finished
// before this hour counts to the date before.
inline constexpr int EVENING_STARTS = 6;

// One player's evening: the finished games of the evening that they sat in.
struct EveningRow {
  std::int64_t player_id = 0;
  std::string name;
  std::int64_t games = 0;
  std::int64_t wins = 0;
  std::optional<std::int64_t> best_turn;  // their highest turn in those games; none without a turn
  std::int64_t points = 0;                // their final totals added up
};

// Everybody who sat in a game finished in the evening that the local time `at`
// belongs to (finished from EVENING_STARTS o'clock of its date, or of the date
// before when `at` is earlier in the day, until that hour of the next day):
// most wins first, then most points, otherwise in order of player id. Read in
// one transaction from those games' turns alone.
std::vector<EveningRow> evening(SQLite::Database& db, core::LocalTime at);

// Both, from one reading of the turns: what the hall of fame shows.
struct Overview {
  Records records;
  std::vector<Career> careers;
};
Overview overview(SQLite::Database& db);

}  // namespace stats
