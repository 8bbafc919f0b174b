// storage: everything velmo remembers, in one SQLite file.
//
// Where the file lies, its schema and version stamp, connections, the player
// registry and the game records. Hand-written SQL with bound parameters only.
// The store never catches SQLite's errors: they reach the caller as
// SQLite::Exception. Its own errors are InputError (a Czech message for the
// user), NotFound and DataError.
// A connection belongs to the thread that opened it; the store keeps no state.
//
// Transactions. Every writing operation commits its own work before it returns,
// and if it fails half-way nothing of it stays. A connection in autocommit mode
// gets a transaction (BEGIN IMMEDIATE) just before the operation's first write.
// When the caller has already opened one, e.g. BEGIN IMMEDIATE before load_game
// so that two turns posted at once are ordered, the writing operation JOINS it:
// its commit commits the caller's transaction (reads included), and its failure
// after the first write rolls that whole transaction back. Afterwards the
// connection is in autocommit mode again; the caller must not COMMIT a second
// time (a SQLite::Transaction left uncommitted is harmless: its ROLLBACK finds
// nothing open and is ignored). An operation that refuses before writing
// (InputError, NotFound) leaves the caller's transaction open as it was.
// create_game commits once per new player and once for the game, so a caller's
// transaction ends with its first new player. A caller must finish (destroy or
// reset) its own SELECT statements before calling a writing operation: a
// statement left on a row holds a read lock, and then a write lock held by
// another connection gives SQLite's busy error at once instead of a wait.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core.h"

namespace storage {

// Refused user input; what() is the Czech message to show.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A missing game or seat.
class NotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view STATUS_RUNNING = "probíhá";
inline constexpr std::string_view STATUS_FINISHED = "dohráno";
inline constexpr std::string_view STATUS_ABANDONED = "opuštěno";

// The file holds something this build cannot read: a newer schema stamp, or a
// stored time that is not in the stored form.
class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Database file, schema and connections ----

extern const char* const SCHEMA;              // the version-1 schema script
extern const std::vector<std::string> MIGRATIONS;  // each takes the schema one version further
extern const int SCHEMA_VERSION;              // 1 + MIGRATIONS.size()

std::filesystem::path data_home();
std::string default_db();
extern const std::string DB_PATH;  // settled once, when the program loads

// Opens (creating folders and file as needed) with foreign keys on, a busy wait
// of up to 5 s, and the schema brought up to date. Empty path means DB_PATH.
// A stamp newer than SCHEMA_VERSION throws DataError and leaves the file as it was.
SQLite::Database connect(const std::string& path = "");
// Brings the schema up to SCHEMA_VERSION, writes the stamp and gives the version.
int migrate(SQLite::Database& db);

// Stored time: local time to whole seconds, "2026-08-12T19:05:33".
std::string now();
std::string stored_time(core::Clock::time_point at);
core::Clock::time_point parse_stored_time(const std::string& text);

// ---- Player registry ----

std::string clean_name(std::string_view name);  // white-space runs to one space, trimmed
std::string normalize(std::string_view name);   // cleaned and fully case-folded: the key
// normalize, and so every operation taking a name, refuses text that is not
// UTF-8 with InputError "Jméno není platný text."; the operations that store a
// name also refuse an empty one with InputError "Jméno nesmí být prázdné.".

struct KnownPlayer {
  std::int64_t id = 0;
  std::string name;
  std::string last_played;  // stored time of the newest turn, empty if none
};

std::int64_t get_or_create_player(SQLite::Database& db, std::string_view name);
std::vector<KnownPlayer> known_players(SQLite::Database& db);
void rename_player(SQLite::Database& db, std::int64_t id, std::string_view name);
void merge_players(SQLite::Database& db, std::int64_t source, std::int64_t target);

// ---- Game records ----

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
};

std::int64_t create_game(SQLite::Database& db, const std::vector<std::string>& names,
                         std::int64_t final_score = core::FINAL_SCORE);
std::optional<GameRow> game_row(SQLite::Database& db, std::int64_t game_id);
std::vector<Seat> seating(SQLite::Database& db, std::int64_t game_id);
core::Game load_game(SQLite::Database& db, std::int64_t game_id);
std::optional<std::int64_t> running_game(SQLite::Database& db);
std::vector<RecentGame> recent_games(SQLite::Database& db, std::int64_t limit = 20);
void add_turn(SQLite::Database& db, std::int64_t game_id, const core::Turn& turn);
bool undo_turn(SQLite::Database& db, std::int64_t game_id);
void finish_game(SQLite::Database& db, std::int64_t game_id, const std::string& winner);
void abandon_game(SQLite::Database& db, std::int64_t game_id);

}  // namespace storage
