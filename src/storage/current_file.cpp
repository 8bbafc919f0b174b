#include "storage/current_file.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "storage.h"
#include "storage/write.h"
#include "text.h"

namespace storage {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// What the path names: the file, and whether it is empty.
struct Found {
  FileId file;
  bool empty = false;
};

// The connections of this process on the file a path last named.
struct Users {
  FileId file;
  int open = 0;                              // request connections
  std::unique_ptr<SQLite::Database> kept;    // the store's own, see keep_open
};

std::mutex _mutex;
std::condition_variable _closed;
std::map<std::string, Users> _users;  // by path; guarded by _mutex

// On Windows the path must go as UTF-8 through a wide name, and the file id is
// only the drive (no inode): Windows lets no one replace a file SQLite holds
// open, and a file deleted behind its back shows as a new, empty one.
std::optional<Found> _file_at(const std::string& path) {
#ifdef _WIN32
  struct _stat64 info {};
  if (::_wstat64(text::to_path(path).c_str(), &info) != 0) return std::nullopt;
#else
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
#endif
  return Found{FileId{info.st_dev, info.st_ino}, info.st_size == 0};
}

// Whether the path no longer names the file the connection has open.
bool _moved(SQLite::Database& db) {
  int moved = 0;
  const int rc = sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
  return rc == SQLITE_OK && moved != 0;
}

// Once no request connection is open on the old file: the kept connection
// copies the log into the old file, wherever it lies now, and closes; a file
// cut to nothing gets no copy (pages of the log alone are no database). What
// is left of the log and its index goes, so that the new file starts without.
void _let_go(const std::string& path, Users& users, bool emptied) {
  if (users.kept) {
    sqlite3* handle = users.kept->getHandle();
    if (emptied) sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    else sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    users.kept.reset();
  }
  for (const char* beside : {"-wal", "-shm"}) {
    std::error_code ignored;  // a file that is not there, or that another program holds, stays as it is
    std::filesystem::remove(text::to_path(path + beside), ignored);
  }
}

// A connection's place among the users of its file.
struct Place {
  std::string path;
};

void _leave(void* data) {
  const std::unique_ptr<Place> place(static_cast<Place*>(data));
  const std::lock_guard lock(_mutex);
  if (--_users[place->path].open == 0) _closed.notify_all();
}

int _same(void*, int, const void*, int, const void*) { return 0; }

// SQLite destroys a collation's data when it closes the connection, after it
// has closed the file and finished any rollback: the place is given back then.
void _hold_place(SQLite::Database& db, const std::string& path) {
  auto place = std::make_unique<Place>(Place{path});
  const int rc = sqlite3_create_collation_v2(db.getHandle(), "velmo_current_file", SQLITE_UTF8, place.get(), &_same, &_leave);
  if (rc != SQLITE_OK) {
    _leave(place.release());
    throw SQLite::Exception(db.getHandle(), rc);
  }
  place.release();
}

[[noreturn]] void _busy() {
  throw SQLite::Exception("Soubor databáze byl nahrazen jiným a starší požadavky ho ještě používají; zkus to znovu.",
                          SQLITE_BUSY);
}

}  // namespace

SQLite::Database open_current_file(const std::string& path) {
  const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (true) {
    // A connection belongs to one thread, so SQLite need not lock around every call.
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
    std::unique_lock lock(_mutex);
    const std::optional<Found> found = _file_at(path);
    // Opened just before the path changed: open what it names now.
    if (!found || _moved(db)) {
      if (std::chrono::steady_clock::now() >= deadline) _busy();
      continue;
    }
    Users& users = _users[path];
    const bool known = users.open > 0 || users.kept;
    // A file in write-ahead-log mode is never empty, so an empty one was cut short.
    const bool emptied = users.kept && users.file == found->file && found->empty;
    if (known && (users.file != found->file || emptied)) {
      if (users.open > 0) {
        if (!_closed.wait_until(lock, deadline, [&] { return users.open == 0; })) _busy();
        continue;  // the path may have changed once more meanwhile
      }
      _let_go(path, users, emptied);
    }
    users.file = found->file;
    ++users.open;
    lock.unlock();
    _hold_place(db, path);
    return db;
  }
}

void keep_open(const std::string& path, SQLite::Database& db) {
  {
    const std::lock_guard lock(_mutex);
    if (_users[path].kept) return;
  }
  if (db.execAndGet("PRAGMA journal_mode").getString() != "wal") return;
  auto kept = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
  wait_for_locks(*kept);
  const std::lock_guard lock(_mutex);
  Users& users = _users[path];
  const std::optional<Found> found = _file_at(path);
  // Only one, and only on the file that the request connections use: the
  // connection has opened the file but not yet read it, and reading another
  // file than theirs would map its own index over theirs.
  if (users.kept || users.open == 0 || !found || found->file != users.file || _moved(db) || _moved(*kept)) return;
  kept->execAndGet("PRAGMA user_version");  // its first read opens the log and maps its index
  users.kept = std::move(kept);
}

bool file_moved(SQLite::Database& db) { return _moved(db); }

void close_kept() {
  const std::lock_guard lock(_mutex);
  for (auto& [path, users] : _users) users.kept.reset();
}

namespace {

// Also at the end of the program, so that a stopped server leaves the one file.
const struct CloseKept {
  ~CloseKept() { close_kept(); }
} _close_at_exit;

}  // namespace

}  // namespace storage
