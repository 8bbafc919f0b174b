// Where the file lies, its schema and stamp, connections, its copy and stored times.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "resources.h"
#include "storage.h"
#include "storage/current_file.h"
#include "storage/write.h"
#include "text.h"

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

constexpr std::string_view COPY_FOLDER = "velmo-export";  // "velmo-export-{process id}-{letters}"

// The variable's value as UTF-8; empty when unset or empty.
std::string _env(const char* name) {
#ifdef _WIN32
  const std::wstring wide(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide.c_str());
  return value ? text::from_path(std::filesystem::path(value)) : std::string();
#else
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
#endif
}

// Whether VACUUM INTO failed on the copy's side (its file could not be made
// or written) rather than on reading the database.
bool _copy_trouble(const SQLite::Exception& e) {
  const int code = e.getErrorCode() & 0xff;
  const int extended = e.getExtendedErrorCode();
  if (code == SQLITE_IOERR) return extended != SQLITE_IOERR_READ && extended != SQLITE_IOERR_SHORT_READ;
  return code == SQLITE_FULL || code == SQLITE_CANTOPEN || code == SQLITE_PERM || code == SQLITE_READONLY;
}

std::error_code _as_system_error(const SQLite::Exception& e) {
  switch (e.getErrorCode() & 0xff) {
    case SQLITE_FULL: return std::make_error_code(std::errc::no_space_on_device);
    case SQLITE_READONLY: return std::make_error_code(std::errc::read_only_file_system);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM: return std::make_error_code(std::errc::permission_denied);
    default: return std::make_error_code(std::errc::io_error);
  }
}

// The temporary folder as the system gives it, or as the variable names one
// that cannot be used; empty when neither says.
std::filesystem::path _temporary_folder() {
  std::error_code unusable;
  auto folder = std::filesystem::temp_directory_path(unusable);
  if (!unusable) return folder;
  const std::string named = _env(std::string(resources::TEMPORARY_VARIABLE).c_str());
  return text::to_path(named);
}

[[noreturn]] void _temporary_trouble(const std::error_code& code) {
  const auto where = _temporary_folder();
  throw TemporaryFolderError("Kopii databáze ke stažení nelze připravit v dočasné složce" +
                             (where.empty() ? std::string() : " " + text::from_path(where)) + ": " +
                             resources::folder_trouble(code) + ". Databáze sama je v pořádku. Nastav " +
                             std::string(resources::TEMPORARY_VARIABLE) +
                             " na složku, ve které je místo a do které lze zapisovat, nebo v ní uvolni místo.");
}

std::filesystem::path _home() {
#ifdef _WIN32
  return text::to_path(_env("USERPROFILE"));
#else
  std::string home = _env("HOME");
  if (home.empty()) {
    if (const passwd* entry = getpwuid(getuid())) home = entry->pw_dir;
  }
  return home;
#endif
}

// The value of `count` decimal digits at `at`, or -1 when one is not a digit.
int _digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Once, before SQLite's first connection: SQLite counts its memory under one
// lock that every allocation takes (this build of it has no per-connection
// allocator), so the server's threads reading at once would queue on it for
// every allocation. Nothing here reads the counts.
void _configure_sqlite() {
  [[maybe_unused]] static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

}  // namespace

std::filesystem::path data_home() {
#ifdef _WIN32
  const std::string local = _env("LOCALAPPDATA");
  return local.empty() ? _home() / "AppData" / "Local" : text::to_path(local);
#elif defined(__APPLE__)
  return _home() / "Library" / "Application Support";
#else
  const std::string xdg = _env("XDG_DATA_HOME");
  return xdg.empty() ? _home() / ".local" / "share" : text::to_path(xdg);
#endif
}

std::string default_db() {
  const std::string chosen = _env("VELMO_DB");
  if (!chosen.empty()) return chosen;
  // A packaged build runs from a temporary folder, so it needs a fixed home.
  if (resources::packaged()) return text::from_path(data_home() / "velmo" / "velmo.db");
  return "velmo.db";
}

const std::string DB_PATH = default_db();

SQLite::Database connect(const std::string& path) {
  _configure_sqlite();
  const std::string& file = path.empty() ? DB_PATH : path;
  const std::filesystem::path parent = text::to_path(file).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  SQLite::Database db = open_current_file(file);
  wait_for_locks(db);
  // SQLite forgets these with every connection, and they cannot change inside a transaction.
  // The log, once a checkpoint lets it start over, is cut back to about the
  // length at which SQLite checkpoints it (1000 pages).
  db.exec("PRAGMA foreign_keys = ON; PRAGMA journal_size_limit = 4194304");
  migrate(db);
  keep_open(file, db);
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
  // leaves existing tables alone. The scripts run before the stamp's write
  // sets how commits are flushed, so they are flushed.
  if (version == 0) {
    db.exec(SCHEMA);
    version = 1;
  }
  for (; version < SCHEMA_VERSION; ++version) db.exec(MIGRATIONS[version - 1]);
  Write write(db, Flush::later);
  db.exec("PRAGMA user_version = " + std::to_string(version));
  write.commit();
  return version;
}

void copy_database(SQLite::Database& db, const std::filesystem::path& to) {
  if (in_transaction(db)) db.exec("COMMIT");
  SQLite::Statement vacuum(db, "VACUUM INTO ?");
  vacuum.bind(1, text::from_path(to));
  vacuum.exec();
}

std::string copy_bytes(SQLite::Database& db) {
  try {
    resources::PrivateFolder folder(COPY_FOLDER);
    const auto copy = folder.file("velmo.db");
    copy_database(db, copy);
    auto bytes = text::read_file(copy);
    if (!bytes) throw std::system_error(std::make_error_code(std::errc::io_error));
    return std::move(*bytes);
  } catch (const SQLite::Exception& e) {
    if (!_copy_trouble(e)) throw;
    // The system's own error says most, where SQLite kept one.
    const int system = sqlite3_system_errno(db.getHandle());
    _temporary_trouble(system != 0 ? std::error_code(system, std::generic_category()) : _as_system_error(e));
  } catch (const std::system_error& e) {
    _temporary_trouble(e.code());
  }
}

void remove_leftover_copies() { resources::remove_leftovers(COPY_FOLDER); }

std::string stored_time(core::LocalTime at) {
  using namespace std::chrono;
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{floor<seconds>(at - day)};  // fractions are cut, not rounded
  char text[80];  // room for any int the fields could hold
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

core::LocalTime parse_stored_time(std::string_view text) {
  using namespace std::chrono;
  // "YYYY-MM-DDTHH:MM:SS": fixed width, so each field sits at its own place.
  const bool shaped = text.size() == 19 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
                      text[16] == ':';
  const int y = shaped ? _digits(text, 0, 4) : -1, mo = shaped ? _digits(text, 5, 2) : -1,
            d = shaped ? _digits(text, 8, 2) : -1, h = shaped ? _digits(text, 11, 2) : -1,
            mi = shaped ? _digits(text, 14, 2) : -1, sec = shaped ? _digits(text, 17, 2) : -1;
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (y < 0 || !date.ok() || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59)
    throw DataError("Uložený čas „" + std::string(text) + "“ není platný.");
  return local_days{date} + hours{h} + minutes{mi} + seconds{sec};
}

std::string now() { return stored_time(core::local_now()); }

std::optional<std::string> advice(const std::exception& failure) {
  if (dynamic_cast<const DataError*>(&failure) || dynamic_cast<const TemporaryFolderError*>(&failure))
    return failure.what();
  const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&failure);
  if (sqlite == nullptr) return std::nullopt;
  const int code = sqlite->getErrorCode() & 0xff;
  // Growing the shared-memory file beside the log fails this way when the disk is full.
  const bool no_room =
      sqlite->getErrorCode() == SQLITE_IOERR_SHMSIZE || sqlite->getExtendedErrorCode() == SQLITE_IOERR_SHMSIZE;
  if (code == SQLITE_FULL || no_room)
    return "Na disku s databází " + DB_PATH + " došlo místo. Uvolni na něm místo a zkus to znovu.";
  if (code == SQLITE_READONLY || code == SQLITE_PERM)
    return "Do databáze " + DB_PATH + " nelze zapisovat. Zkontroluj, že soubor i složka, ve které leží, "
           "jsou zapisovatelné a že disk není připojený jen pro čtení.";
  // A read-only disk shows this way too, when the log beside the file cannot be made.
  if (code == SQLITE_CANTOPEN)
    return "Databázi " + DB_PATH + " se nepodařilo otevřít. Zkontroluj, že složka, ve které leží, existuje "
           "a dá se do ní zapisovat a že disk není připojený jen pro čtení.";
  if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
    return "Soubor databáze " + DB_PATH + " je poškozený a nedá se přečíst. Zastav velmo a nahraď ho kopií "
           "staženou dříve odkazem „Stáhnout databázi“ v síni slávy.";
  return std::nullopt;
}

bool file_replaced(const std::exception& failure) {
  const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&failure);
  return sqlite != nullptr &&
         (sqlite->getExtendedErrorCode() == SQLITE_READONLY_DBMOVED || sqlite->getErrorCode() == SQLITE_READONLY_DBMOVED);
}

}  // namespace storage
