// storage: everything velmo remembers, in one SQLite file.
//
// Where the file lies, its schema and version stamp, connections, the player
// registry and the game records. Hand-written SQL with bound parameters only.
// The store never catches SQLite's errors: they reach the caller as
// SQLite::Exception. Its own errors are InputError (a Czech message for the
// user), NotFound and DataError.
// A connection belongs to the thread that opened it; the store keeps no state
// but one connection of its own on each file, which holds the file's
// write-ahead log open.
//
// Transactions (the whole rule is in storage/write.h): every writing operation
// commits before it returns and leaves nothing behind when it fails; after
// begin_write, the next writing operation joins that transaction and commits it.
// A write of people's data is flushed to the disk before it returns; a reading
// request flushes nothing, but for the one in about a thousand that copies the
// log into the file. Readers and writers never wait for each other: the file
// keeps a write-ahead log (storage/write.h). A reader that needs one
// consistent picture across several reads holds a ReadTransaction.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstddef>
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

// The temporary folder cannot take a copy of the database; what() says in
// Czech which folder and what is wrong with it.
class TemporaryFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Database file, schema and connections ----

extern const char* const SCHEMA;              // the version-1 schema script
extern const std::vector<std::string> MIGRATIONS;  // each takes the schema one version further
extern const int SCHEMA_VERSION;              // 1 + MIGRATIONS.size()

// The user's folder for application data: XDG_DATA_HOME (else ~/.local/share),
// ~/Library/Application Support on macOS, LOCALAPPDATA on Windows.
std::filesystem::path data_home();
// VELMO_DB when set; else velmo/velmo.db under data_home() for a packaged build
// and velmo.db in the working folder otherwise.
std::string default_db();
extern const std::string DB_PATH;  // settled once, when the program loads

// Opens (creating folders and file as needed) with foreign keys on, the schema
// brought up to date in the file's write-ahead log; a write lock that another
// writer holds is waited for up to 5 s. Empty path means DB_PATH.
// A stamp newer than SCHEMA_VERSION throws DataError and leaves the file as it was.
// The file may be replaced, truncated or deleted while connections are open:
// a connection uses the file at the path when it opens; when that is another
// file than the one the process's open connections use, it first waits (up to
// 5 s, else SQLite::Exception, busy) until the last of those has closed.
SQLite::Database connect(const std::string& path = "");
// Closes the connection the store keeps open on each file it has opened, which
// holds the file's write-ahead log open between requests: each that is the
// last on its file copies the log into the file and removes the log, so the
// file then lies alone (it runs by itself at the end of the program). The
// next connection to a file keeps one open again.
void close_kept();
// Brings the schema up to SCHEMA_VERSION, commits the stamp and gives the
// version; a newer or negative stamp throws DataError before anything is written.
int migrate(SQLite::Database& db);

// Opens a write now: takes the write lock (waiting up to 5 s, else
// SQLite::Exception) so that what the caller reads next and the next writing
// operation, which joins this transaction and commits it, are one step for
// other writers; inside an open transaction it throws SQLite::Exception.
void begin_write(SQLite::Database& db);
// One consistent picture: every read on the connection while it lives sees the
// file as the first of them found it, while writers of other connections go on
// beside it. Inside a transaction the connection already has it adds nothing.
// Nothing may be written on the connection while it lives.
class ReadTransaction {
 public:
  explicit ReadTransaction(SQLite::Database& db);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  SQLite::Database& db_;
  bool own_;
};
// Writes a consistent copy of the whole database (one read transaction, so
// another connection's write is in it whole or not at all) to a new file at
// `to`, committing first a transaction the caller left open (VACUUM cannot run
// inside one); an existing file or a failed write throws SQLite::Exception.
void copy_database(SQLite::Database& db, const std::filesystem::path& to);
// How many writes of people's data this process has committed so far. A copy
// of the database made when this gave n holds everything that the process
// wrote for as long as it still gives n (what another program writes to the
// file, or a file put in its place, is not counted).
std::uint64_t writes();
// The bytes of such a copy, made in a private temporary folder of its own
// (resources::PrivateFolder, prefix "velmo-export") that is gone again, with
// the copy's file, when this returns or throws. A temporary folder that cannot
// be made, written or read throws TemporaryFolderError; a database that cannot
// be read throws as any read does.
std::string copy_bytes(SQLite::Database& db);
// Removes the folders of copies that killed runs left in the temporary folder.
void remove_leftover_copies();

// What a person can do about a failure of the store, in Czech, for the page
// and the console: a DataError's or TemporaryFolderError's own message; for
// SQLite's refusals to write or open the file (a file, folder or disk that
// cannot be written, no space left) what to check about DB_PATH; for a file
// that SQLite finds damaged or not a database at all, that DB_PATH is damaged
// and that a downloaded copy can replace it. Nothing for any other failure.
std::optional<std::string> advice(const std::exception& failure);
// Whether the failure is the refusal to write through a connection whose file
// has been moved away from the path since it was opened: the work can be done
// again on a new connection, which opens the file that is there now.
bool file_replaced(const std::exception& failure);

// Stored time: local time to whole seconds, "2026-08-12T19:05:33".
std::string now();
std::string stored_time(core::LocalTime at);
// The local time a stored time names; DataError for text not in the stored
// form. Reads no time zone.
core::LocalTime parse_stored_time(std::string_view text);

// ---- Player registry ----

std::string clean_name(std::string_view name);  // white-space runs to one space, trimmed
std::string normalize(std::string_view name);   // cleaned and fully case-folded: the key
// normalize, and so every operation taking a name, refuses text that is not
// UTF-8 with InputError "Jméno není platný text."; the operations that store a
// name also refuse an empty one with InputError "Jméno nesmí být prázdné." and
// one longer than MAX_NAME_LENGTH characters once cleaned with InputError
// "Jméno hráče může mít nejvýš 60 znaků.".

inline constexpr std::size_t MAX_NAME_LENGTH = 60;  // characters (code points) of a cleaned name
inline constexpr std::size_t MAX_PLAYERS = 20;      // seats at one table

// The cleaned name, or InputError with the message above when it is longer
// than MAX_NAME_LENGTH.
std::string fitting_name(std::string_view name);

struct KnownPlayer {
  std::int64_t id = 0;
  std::string name;
  std::string last_played;  // stored time of the newest turn, empty if none
};

// The id of the player whose key the name has; an unknown key creates the
// player under the cleaned name and commits, a known one writes nothing. Two
// connections creating the same new key at once get the one player.
std::int64_t get_or_create_player(SQLite::Database& db, std::string_view name);
// Every player: the most recently played first, those who never played last,
// and equals by name, ignoring the case of ASCII letters.
std::vector<KnownPlayer> known_players(SQLite::Database& db);
// Gives the player the cleaned name and its key and commits; a key another
// player holds throws SQLite::Exception (the unique key) and changes nothing,
// and an unknown id changes nothing.
void rename_player(SQLite::Database& db, std::int64_t id, std::string_view name);
// Gives `target` the seats, turns and wins of `source`, deletes `source` and
// commits; in a game both sat in, only the target's seat stays. Equal ids do
// nothing; a target that does not exist throws SQLite::Exception (a foreign
// key) once anything would move to it, else `source` is simply deleted.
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
// The rematch of a finished game: the first game made after it (by id) with
// the same target and the same players each seated one place earlier (the
// second one starts) that was not abandoned; nothing for a game without one,
// or one that is not finished.
std::optional<std::int64_t> rematch(SQLite::Database& db, std::int64_t game_id);
// The newest running game's id, or nothing when no game is running.
std::optional<std::int64_t> running_game(SQLite::Database& db);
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
// Marks the game finished now with the player of the winner's key, and commits;
// a name no player has leaves the game finished without a winner, and an
// unknown game id changes nothing.
void finish_game(SQLite::Database& db, std::int64_t game_id, const std::string& winner);
// Marks the game abandoned now, whatever its status (a recorded winner stays),
// and commits; an unknown id changes nothing.
void abandon_game(SQLite::Database& db, std::int64_t game_id);

}  // namespace storage
