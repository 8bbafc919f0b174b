// Game records: the game rows, their seating and the turn log, written as
// entered, and the game rebuilt from them.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core.h"

namespace storage {

// A game's status as the file keeps it.
inline constexpr std::string_view STATUS_RUNNING = "probíhá";
inline constexpr std::string_view STATUS_FINISHED = "dohráno";
inline constexpr std::string_view STATUS_ABANDONED = "opuštěno";
inline constexpr std::size_t MAX_PLAYERS = 20;  // seats at one table

struct GameRow {
  std::int64_t id = 0;
  std::int64_t final_score = 0;
  std::string status;
  std::optional<std::int64_t> winner_id;
  std::string started_at;
  std::string finished_at;  // empty while running
  std::string winner_name;  // current display name; empty without a winner
};

struct Seat {
  std::int64_t id = 0;
  std::string name;
};

struct RecentGame {
  std::int64_t id = 0;
  std::int64_t final_score = 0;
  std::string status;
  std::string started_at;
  std::string finished_at;
  std::string winner_name;
  std::int64_t players = 0;
  std::int64_t turns = 0;
  std::optional<std::int64_t> winner_id;  // the player whose name `winner_name` is
};

struct RunningGame {
  std::int64_t id = 0;
  std::vector<Seat> seats;  // in seat order
  std::int64_t turns = 0;
  std::string started_at;
};

// Seats the named players in this order at a new running game and gives its
// id; InputError "Hra potřebuje alespoň jednoho hráče." for no names, "U stolu
// může sedět nejvýš 20 hráčů." for more than MAX_PLAYERS names and the
// too-long name's message for any of them, all before anything is stored, and
// "Každý hráč může u stolu sedět jen jednou." for one person named twice.
// Commits each new player as it is resolved, so the players named before a
// refusal (or a failure) stay, and then the game on its own.
std::int64_t create_game(SQLite::Database& db, const std::vector<std::string>& names,
                         std::int64_t final_score = core::FINAL_SCORE);
// create_game, except that when the newest game is still running without a
// turn, with this target and exactly these players in this order, it gives
// that game and makes none: a second tap on the start button, or two phones
// starting the same table at once, lead to one game.
std::int64_t create_game_once(SQLite::Database& db, const std::vector<std::string>& names,
                              std::int64_t final_score = core::FINAL_SCORE);
// The game's row with its winner's current name, or nothing for an unknown id.
std::optional<GameRow> game_row(SQLite::Database& db, std::int64_t game_id);
// The same for a game that must be there: NotFound ("Hra 7 neexistuje.") for an unknown id.
GameRow existing_game(SQLite::Database& db, std::int64_t game_id);
// The seated players in seat order; empty for an unknown game.
std::vector<Seat> seating(SQLite::Database& db, std::int64_t game_id);
// The game rebuilt from its seats and stored turns (not re-checked against the
// rules); NotFound for an unknown id, DataError for an unreadable stored time.
core::Game load_game(SQLite::Database& db, std::int64_t game_id);
// The same for a row just read with game_row, which is then not read again.
core::Game load_game(SQLite::Database& db, const GameRow& row);

// A game as read_game gives it: rebuilt, with what the same reads found.
struct ReadGame {
  core::Game game;
  std::vector<Seat> seats;             // in seat order
  std::vector<std::int64_t> turn_ids;  // the stored turns' ids in log order, one per turn of the game
};
// load_game of the row, with its seats and its turns' ids from the same reads.
ReadGame read_game(SQLite::Database& db, const GameRow& row);
// The rematch of a finished game: the first game made after it (by id) with
// the same target and the same players each seated one place earlier (the
// second one starts) that was not abandoned; nothing for a game without one,
// or one that is not finished.
std::optional<std::int64_t> rematch(SQLite::Database& db, std::int64_t game_id);
// Every running game, newest first, with its seats in seat order and its
// number of stored turns.
std::vector<RunningGame> running_games(SQLite::Database& db);
// Up to `limit` games, newest first, each with its winner's name and its
// numbers of seats and turns.
std::vector<RecentGame> recent_games(SQLite::Database& db, std::int64_t limit = 20);
// Appends the turn as given (round and value unchecked) to the game's log and,
// when `winner` names the winner that turn made, marks the game finished as
// finish_game does, committing both at once; NotFound when nobody of exactly
// the turn's display name sits in the game, an unknown game included.
void add_turn(SQLite::Database& db, std::int64_t game_id, const core::Turn& turn, const std::string& winner = {});
// The ids of the game's stored turns in the order they were entered; empty for
// an unknown game.
std::vector<std::int64_t> turn_ids(SQLite::Database& db, std::int64_t game_id);
// Writes `corrected` (the stored game after Game::corrected) over the game's
// turns of these ids, its log in order: each turn's value and wipe mark, its
// player, round and time untouched; then the finish its winner gives: a winner
// finishes the game (one already finished keeps its finish time), no winner
// puts a finished game back in play and leaves a running or abandoned one as
// it is. One commit; NotFound, and nothing written, when an id is not a turn
// of the game or the ids do not match the log.
void correct_turns(SQLite::Database& db, std::int64_t game_id, const std::vector<std::int64_t>& ids,
                   const core::Game& corrected);
// Takes the write lock, then deletes the game's newest turn, puts the game back
// in play (running, without winner or finish time, whatever its status was),
// commits and gives true; an empty log or an unknown game gives false, writes
// nothing and ends the transaction all the same.
bool undo_turn(SQLite::Database& db, std::int64_t game_id);
// Marks the game finished now (one finished already keeps its finish time)
// with the player of the winner's key, and commits; a name no player has
// leaves the game finished without a winner, and an unknown game id changes nothing.
void finish_game(SQLite::Database& db, std::int64_t game_id, const std::string& winner);
// Marks the game abandoned now, whatever its status (a recorded winner stays),
// and commits; an unknown id changes nothing.
void abandon_game(SQLite::Database& db, std::int64_t game_id);

}  // namespace storage
