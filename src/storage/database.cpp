// Where the file lies, its schema and stamp, connections, its copy and stored times.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "resources.h"
#include "storage.h"
#include "storage/write.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace storage {

const char* const SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS players (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  key TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS games (
  id INTEGER PRIMARY KEY,
  final_score INTEGER NOT NULL,
  status TEXT NOT NULL,
  winner_id INTEGER REFERENCES players(id),
  started_at TEXT NOT NULL,
  finished_at TEXT
);
CREATE TABLE IF NOT EXISTS game_players (
  game_id INTEGER NOT NULL REFERENCES games(id),
  player_id INTEGER NOT NULL REFERENCES players(id),
  seat INTEGER NOT NULL,
  PRIMARY KEY (game_id, player_id)
);
CREATE TABLE IF NOT EXISTS turns (
  id INTEGER PRIMARY KEY,
  game_id INTEGER NOT NULL REFERENCES games(id),
  player_id INTEGER NOT NULL REFERENCES players(id),
  round INTEGER NOT NULL,
  value INTEGER NOT NULL,
  reset INTEGER NOT NULL DEFAULT 0,
  at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS turns_game ON turns(game_id, id);
)sql";

// Later schema changes go here, one script per version, each safe to run twice:
// a failed one leaves the stamp behind and runs again on the next connection.
const std::vector<std::string> MIGRATIONS = {};
const int SCHEMA_VERSION = 1 + static_cast<int>(MIGRATIONS.size());

namespace {

// A path from UTF-8 text, which is what SQLite takes as a file name everywhere.
std::filesystem::path _fs_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string _utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The variable's value as UTF-8; empty when unset or empty.
std::string _env(const char* name) {
#ifdef _WIN32
  const std::wstring wide(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide.c_str());
  return value ? _utf8(std::filesystem::path(value)) : std::string();
#else
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
#endif
}

std::filesystem::path _home() {
#ifdef _WIN32
  return _fs_path(_env("USERPROFILE"));
#else
  std::string home = _env("HOME");
  if (home.empty()) {
    if (const passwd* entry = getpwuid(getuid())) home = entry->pw_dir;
  }
  return home;
#endif
}

// SQLite's own wait sleeps longer and longer between tries (up to 100 ms), so a
// lock that is held for a millisecond at a time (every opening writes the
// stamp) sat free while its waiters slept, and turn posts starved. This one
// tries again every millisecond, for 5 seconds from the first try. A wait runs
// on the thread that uses the connection, so the thread keeps its start.
int _wait_for_lock(void*, int tries) {
  thread_local std::chrono::steady_clock::time_point started;
  const auto now = std::chrono::steady_clock::now();
  if (tries == 0) started = now;
  if (now - started >= std::chrono::seconds(5)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

std::tm _local_tm(std::time_t t) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  return local;
}

}  // namespace

std::filesystem::path data_home() {
#ifdef _WIN32
  const std::string local = _env("LOCALAPPDATA");
  return local.empty() ? _home() / "AppData" / "Local" : _fs_path(local);
#elif defined(__APPLE__)
  return _home() / "Library" / "Application Support";
#else
  const std::string xdg = _env("XDG_DATA_HOME");
  return xdg.empty() ? _home() / ".local" / "share" : _fs_path(xdg);
#endif
}

std::string default_db() {
  const std::string chosen = _env("VELMO_DB");
  if (!chosen.empty()) return chosen;
  // A packaged build runs from a temporary folder, so it needs a fixed home.
  if (resources::packaged()) return _utf8(data_home() / "velmo" / "velmo.db");
  return "velmo.db";
}

const std::string DB_PATH = default_db();

SQLite::Database connect(const std::string& path) {
  const std::string& file = path.empty() ? DB_PATH : path;
  const std::filesystem::path parent = _fs_path(file).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  // A connection belongs to one thread, so SQLite need not lock around every call.
  SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
  sqlite3_busy_handler(db.getHandle(), _wait_for_lock, nullptr);
  // SQLite forgets this with every connection, and it cannot change inside a transaction.
  db.exec("PRAGMA foreign_keys = ON");
  migrate(db);
  // With a write-ahead log, readers and the one writer do not wait for each
  // other. With a rollback journal every opening's stamp write waited for all
  // readers to leave, and on a busy evening turn posts failed as "database is
  // locked". The file keeps the mode, so only the first connection changes it;
  // after migrate, so that a file migrate refuses stays untouched.
  db.exec("PRAGMA journal_mode = WAL");
  return db;
}

int migrate(SQLite::Database& db) {
  const int found = db.execAndGet("PRAGMA user_version").getInt();
  const std::string versions =
      "Databáze je ve verzi " + std::to_string(found) + ", tahle aplikace umí " + std::to_string(SCHEMA_VERSION) + ".";
  if (found > SCHEMA_VERSION) {
    throw DataError(versions + " Nejspíš ji založila novější verze počitadla; aktualizuj, ať o data nepřijdeš.");
  }
  // Only some other program writes a negative stamp; what the file holds then is unknown.
  if (found < 0) throw DataError(versions);
  int version = found;
  // Stamp 0 is a new file or one made before stamps were written; the script
  // leaves existing tables alone.
  if (version == 0) {
    db.exec(SCHEMA);
    version = 1;
  }
  for (; version < SCHEMA_VERSION; ++version) db.exec(MIGRATIONS[version - 1]);
  Write write(db);
  db.exec("PRAGMA user_version = " + std::to_string(version));
  write.commit();
  return version;
}

void copy_database(SQLite::Database& db, const std::filesystem::path& to) {
  if (in_transaction(db)) db.exec("COMMIT");
  SQLite::Statement vacuum(db, "VACUUM INTO ?");
  vacuum.bind(1, _utf8(to));
  vacuum.exec();
}

std::string stored_time(core::Clock::time_point at) {
  // Fractions are cut, not rounded; floor also cuts correctly before 1970.
  const std::time_t seconds = core::Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(at));
  const std::tm local = _local_tm(seconds);
  char text[80];  // room for any int the fields could hold
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

core::Clock::time_point parse_stored_time(const std::string& text) {
  std::tm local{};
  char extra = 0;
  const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &local.tm_year,
                                 &local.tm_mon, &local.tm_mday, &local.tm_hour, &local.tm_min,
                                 &local.tm_sec, &extra);
  std::time_t seconds = static_cast<std::time_t>(-1);
  if (fields == 6) {
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;  // let the zone rules say whether summer time applied
    seconds = std::mktime(&local);
  }
  if (seconds == static_cast<std::time_t>(-1)) throw DataError("Uložený čas „" + text + "“ není platný.");
  return core::Clock::from_time_t(seconds);
}

std::string now() { return stored_time(core::Clock::now()); }

std::optional<std::string> advice(const std::exception& failure) {
  if (dynamic_cast<const DataError*>(&failure)) return failure.what();
  const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&failure);
  if (sqlite == nullptr) return std::nullopt;
  const int code = sqlite->getErrorCode() & 0xff;
  // Growing the shared-memory file beside the log fails this way when the disk is full.
  const bool no_room =
      sqlite->getErrorCode() == SQLITE_IOERR_SHMSIZE || sqlite->getExtendedErrorCode() == SQLITE_IOERR_SHMSIZE;
  if (code == SQLITE_FULL || no_room)
    return "Na disku s databází " + DB_PATH + " došlo místo. Uvolni na něm místo a zkus to znovu.";
  if (code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM)
    return "Do databáze " + DB_PATH + " nelze zapisovat. Zkontroluj, že soubor i složka, ve které leží, "
           "jsou zapisovatelné a že disk není připojený jen pro čtení.";
  return std::nullopt;
}

}  // namespace storage
