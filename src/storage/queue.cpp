#include "storage/queue.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace storage {

namespace {

constexpr auto LONGEST_WAIT = std::chrono::seconds(5);

// A readers-writer lock given strictly in arrival order: a reader that comes
// after a waiting writer waits behind it, so a write is never starved.
class Turns {
 public:
  // False when the turn did not come within LONGEST_WAIT; the place in the queue is given up.
  bool take(bool write) {
    std::unique_lock lock(mutex_);
    Waiter me;
    me.write = write;
    queue_.push_back(&me);
    _grant();
    if (me.ready.wait_until(lock, std::chrono::steady_clock::now() + LONGEST_WAIT, [&] { return me.granted; }))
      return true;
    queue_.erase(std::find(queue_.begin(), queue_.end(), &me));
    _grant();  // a writer that gave up may have held back readers behind it
    return false;
  }

  void give_back(bool write) {
    const std::lock_guard lock(mutex_);
    if (write) writer_ = false;
    else --readers_;
    _grant();
  }

  std::size_t waiting() const {
    const std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  struct Waiter {
    bool write = false;
    bool granted = false;
    std::condition_variable ready;
  };

  // Lets in, from the front of the queue, every reader up to the first writer
  // while nobody writes, or that writer alone once nobody reads.
  void _grant() {
    while (!queue_.empty()) {
      Waiter& next = *queue_.front();
      if (writer_ || (next.write && readers_ > 0)) return;
      if (next.write) writer_ = true;
      else ++readers_;
      next.granted = true;
      next.ready.notify_one();
      queue_.pop_front();
    }
  }

  mutable std::mutex mutex_;
  std::deque<Waiter*> queue_;  // guarded by mutex_, like the two below
  int readers_ = 0;
  bool writer_ = false;
};

std::mutex _files_mutex;
std::map<std::string, std::weak_ptr<Turns>> _files;  // by path; guarded by _files_mutex

std::shared_ptr<Turns> _turns_of(const std::string& path) {
  const std::lock_guard lock(_files_mutex);
  std::erase_if(_files, [](const auto& file) { return file.second.expired(); });
  std::weak_ptr<Turns>& known = _files[path];
  std::shared_ptr<Turns> turns = known.lock();
  if (!turns) known = turns = std::make_shared<Turns>();
  return turns;
}

// A read that gave up its place in the queue fails at once: SQLite's busy
// handler, meant for other processes, would only queue it again.
thread_local bool _gave_up = false;

enum class Held { nothing, read, write };

// Ours, over the default layer's file, which lies in memory of its own.
struct File {
  sqlite3_file base;
  sqlite3_file* real = nullptr;
  std::shared_ptr<Turns> turns;  // a main database file's, while it is not in write-ahead-log mode
  Held held = Held::nothing;
};

File& _ours(sqlite3_file* file) { return *reinterpret_cast<File*>(file); }
sqlite3_file* _real(sqlite3_file* file) { return _ours(file).real; }
const sqlite3_io_methods& _methods_of(sqlite3_file* file) { return *_real(file)->pMethods; }

void _give_back(File& file) {
  if (file.held != Held::nothing) file.turns->give_back(file.held == Held::write);
  file.held = Held::nothing;
}

int _close(sqlite3_file* f) {
  File& ours = _ours(f);
  const int rc = ours.real->pMethods ? ours.real->pMethods->xClose(ours.real) : SQLITE_OK;
  _give_back(ours);
  sqlite3_free(ours.real);
  ours.~File();
  return rc;
}

// SQLite takes the shared lock when a read begins: the read queues for its turn first.
int _lock(sqlite3_file* f, int level) {
  File& ours = _ours(f);
  const bool queued = ours.turns && level == SQLITE_LOCK_SHARED && ours.held == Held::nothing;
  if (queued) {
    if (!ours.turns->take(false)) {
      _gave_up = true;
      return SQLITE_BUSY;
    }
    ours.held = Held::read;
  }
  const int rc = _methods_of(f).xLock(_real(f), level);
  if (rc != SQLITE_OK && queued) _give_back(ours);
  return rc;
}

// SQLite lets go of the file when its transaction or read ends, and the turn goes with it.
int _unlock(sqlite3_file* f, int level) {
  const int rc = _methods_of(f).xUnlock(_real(f), level);
  if (level == SQLITE_LOCK_NONE) _give_back(_ours(f));
  return rc;
}

// A file in write-ahead-log mode keeps its shared lock while the connection
// lives and orders its readers and writer itself: its connection leaves the queue.
int _shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  File& ours = _ours(f);
  if (ours.held != Held::write) {
    _give_back(ours);
    ours.turns.reset();
  }
  return _methods_of(f).xShmMap(_real(f), region, size, extend, out);
}

int _read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  return _methods_of(f).xRead(_real(f), buffer, amount, offset);
}
int _write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  return _methods_of(f).xWrite(_real(f), buffer, amount, offset);
}
int _truncate(sqlite3_file* f, sqlite3_int64 size) { return _methods_of(f).xTruncate(_real(f), size); }
int _sync(sqlite3_file* f, int flags) { return _methods_of(f).xSync(_real(f), flags); }
int _file_size(sqlite3_file* f, sqlite3_int64* size) { return _methods_of(f).xFileSize(_real(f), size); }
int _check_reserved(sqlite3_file* f, int* out) { return _methods_of(f).xCheckReservedLock(_real(f), out); }
int _file_control(sqlite3_file* f, int op, void* arg) { return _methods_of(f).xFileControl(_real(f), op, arg); }
int _sector_size(sqlite3_file* f) { return _methods_of(f).xSectorSize(_real(f)); }
int _device(sqlite3_file* f) { return _methods_of(f).xDeviceCharacteristics(_real(f)); }
int _shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return _methods_of(f).xShmLock(_real(f), offset, n, flags);
}
void _shm_barrier(sqlite3_file* f) { _methods_of(f).xShmBarrier(_real(f)); }
int _shm_unmap(sqlite3_file* f, int remove) { return _methods_of(f).xShmUnmap(_real(f), remove); }
int _fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return _methods_of(f).xFetch(_real(f), offset, amount, out);
}
int _unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return _methods_of(f).xUnfetch(_real(f), offset, page);
}

// One table per version of the default layer's files, so that SQLite never
// calls a method through us that the file underneath lacks.
constexpr sqlite3_io_methods _methods(int version) {
  return {version,     &_close,          &_read,        &_write,  &_truncate,  &_sync,      &_file_size,
          &_lock,      &_unlock,         &_check_reserved, &_file_control, &_sector_size, &_device, &_shm_map,
          &_shm_lock,  &_shm_barrier,    &_shm_unmap,   &_fetch,  &_unfetch};
}
const sqlite3_io_methods METHODS[] = {_methods(1), _methods(2), _methods(3)};

bool _is_ours(const sqlite3_file* file) {
  return file != nullptr && std::any_of(std::begin(METHODS), std::end(METHODS),
                                        [&](const sqlite3_io_methods& m) { return file->pMethods == &m; });
}

// The layer underneath is whatever SQLite's default is when it is called
// (a test may put a counting layer there).
sqlite3_vfs* _below() { return sqlite3_vfs_find(nullptr); }

int _open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  sqlite3_vfs* below = _below();
  File& ours = *new (file) File{};
  ours.real = static_cast<sqlite3_file*>(sqlite3_malloc(below->szOsFile));
  if (ours.real == nullptr) {
    ours.~File();
    return SQLITE_NOMEM;
  }
  std::memset(ours.real, 0, static_cast<std::size_t>(below->szOsFile));
  const int rc = below->xOpen(below, name, ours.real, flags, out_flags);
  if (rc != SQLITE_OK) {
    if (ours.real->pMethods) ours.real->pMethods->xClose(ours.real);
    sqlite3_free(ours.real);
    ours.~File();
    return rc;
  }
  if ((flags & SQLITE_OPEN_MAIN_DB) && name != nullptr) ours.turns = _turns_of(name);
  const int version = std::clamp(ours.real->pMethods->iVersion, 1, 3);
  ours.base.pMethods = &METHODS[version - 1];
  return SQLITE_OK;
}

int _delete(sqlite3_vfs*, const char* name, int sync_dir) { return _below()->xDelete(_below(), name, sync_dir); }
int _access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return _below()->xAccess(_below(), name, flags, out);
}
int _full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return _below()->xFullPathname(_below(), name, size, out);
}
void* _dl_open(sqlite3_vfs*, const char* name) { return _below()->xDlOpen(_below(), name); }
void _dl_error(sqlite3_vfs*, int size, char* out) { _below()->xDlError(_below(), size, out); }
void (*_dl_sym(sqlite3_vfs*, void* library, const char* symbol))(void) {
  return _below()->xDlSym(_below(), library, symbol);
}
void _dl_close(sqlite3_vfs*, void* library) { _below()->xDlClose(_below(), library); }
int _randomness(sqlite3_vfs*, int size, char* out) { return _below()->xRandomness(_below(), size, out); }
int _sleep(sqlite3_vfs*, int microseconds) { return _below()->xSleep(_below(), microseconds); }
int _current_time(sqlite3_vfs*, double* out) { return _below()->xCurrentTime(_below(), out); }
int _last_error(sqlite3_vfs*, int size, char* out) { return _below()->xGetLastError(_below(), size, out); }
int _current_time_64(sqlite3_vfs*, sqlite3_int64* out) { return _below()->xCurrentTimeInt64(_below(), out); }

File* _file_of(SQLite::Database& db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) return nullptr;
  if (!_is_ours(file) || !_ours(file).turns) return nullptr;
  return &_ours(file);
}

[[noreturn]] void _busy() { throw SQLite::Exception("database is locked", SQLITE_BUSY); }

}  // namespace

const char* queued_vfs() {
  static sqlite3_vfs vfs = [] {
    sqlite3_initialize();
    sqlite3_vfs made{};
    made.iVersion = 2;
    made.szOsFile = static_cast<int>(sizeof(File));
    made.mxPathname = _below()->mxPathname;
    made.zName = "velmo-queued";
    made.xOpen = &_open;
    made.xDelete = &_delete;
    made.xAccess = &_access;
    made.xFullPathname = &_full_pathname;
    made.xDlOpen = &_dl_open;
    made.xDlError = &_dl_error;
    made.xDlSym = &_dl_sym;
    made.xDlClose = &_dl_close;
    made.xRandomness = &_randomness;
    made.xSleep = &_sleep;
    made.xCurrentTime = &_current_time;
    made.xGetLastError = &_last_error;
    made.xCurrentTimeInt64 = &_current_time_64;
    return made;
  }();
  [[maybe_unused]] static const int registered = sqlite3_vfs_register(&vfs, 0);
  return vfs.zName;
}

bool gave_up_queueing() { return std::exchange(_gave_up, false); }

void take_write_turn(SQLite::Database& db) {
  File* file = _file_of(db);
  if (file == nullptr || file->held == Held::write) return;
  // A connection that is reading cannot wait for its own read to end.
  if (file->held == Held::read || !file->turns->take(true)) _busy();
  file->held = Held::write;
}

void drop_write_turn(SQLite::Database& db) {
  File* file = _file_of(db);
  if (file != nullptr && file->held == Held::write && sqlite3_get_autocommit(db.getHandle()) != 0)
    _give_back(*file);
}

std::size_t waiting_for_turn(const std::string& path) {
  std::shared_ptr<Turns> turns;
  {
    const std::lock_guard lock(_files_mutex);
    const auto found = _files.find(path);
    if (found != _files.end()) turns = found->second.lock();
  }
  return turns ? turns->waiting() : 0;
}

}  // namespace storage
