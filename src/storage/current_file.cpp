#include "storage/current_file.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "storage/queue.h"
#include "text.h"

namespace storage {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// The connections of this process on the file a path last named.
struct Users {
  FileId file;
  int open = 0;
};

std::mutex _mutex;
std::condition_variable _closed;
std::map<std::string, Users> _users;  // by path; guarded by _mutex

// On Windows the path must go as UTF-8 through a wide name, and the file id is
// only the drive (no inode): Windows lets no one replace a file SQLite holds open.
std::optional<FileId> _file_at(const std::string& path) {
#ifdef _WIN32
  struct _stat64 info {};
  if (::_wstat64(text::to_path(path).c_str(), &info) != 0) return std::nullopt;
#else
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
#endif
  return FileId{info.st_dev, info.st_ino};
}

// Whether the path no longer names the file the connection has open.
bool _moved(SQLite::Database& db) {
  int moved = 0;
  const int rc = sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
  return rc == SQLITE_OK && moved != 0;
}

// A connection's place among the users of its file.
struct Place {
  std::string path;
};

void _leave(void* data) {
  const std::unique_ptr<Place> place(static_cast<Place*>(data));
  const std::lock_guard lock(_mutex);
  if (--_users[place->path].open == 0) _users.erase(place->path);
  _closed.notify_all();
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
    // Through the queue's layer, so that this process's connections wait for each other in turn.
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, 0, queued_vfs());
    std::unique_lock lock(_mutex);
    const std::optional<FileId> file = _file_at(path);
    const auto free_for = [&] {
      const Users& users = _users[path];
      return users.open == 0 || users.file == *file;
    };
    // Opened just before the path changed: open what it names now.
    const bool stale = !file || _moved(db);
    if (!stale && !_closed.wait_until(lock, deadline, free_for)) _busy();
    if (stale || _moved(db)) {
      if (std::chrono::steady_clock::now() >= deadline) _busy();
      continue;
    }
    Users& users = _users[path];
    users.file = *file;
    ++users.open;
    lock.unlock();
    _hold_place(db, path);
    return db;
  }
}

}  // namespace storage
