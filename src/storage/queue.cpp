#include "storage/queue.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace storage {

namespace {

constexpr auto LONGEST_WAIT = std::chrono::seconds(5);

// A lock given strictly in arrival order, so that no writer is starved.
class Turns {
 public:
  // False when the turn did not come within LONGEST_WAIT; the place in the queue is given up.
  bool take() {
    std::unique_lock lock(mutex_);
    const std::uint64_t mine = next_++;
    const bool came = turned_.wait_until(lock, std::chrono::steady_clock::now() + LONGEST_WAIT,
                                         [&] { return !held_ && serving_ == mine; });
    if (came) held_ = true;
    else given_up_.push_back(mine);
    _pass_given_up();
    if (!came) turned_.notify_all();
    return came;
  }

  void give_back() {
    {
      const std::lock_guard lock(mutex_);
      held_ = false;
      ++serving_;
      _pass_given_up();
    }
    turned_.notify_all();
  }

 private:
  // The tickets of waiters that gave up are skipped when their turn comes.
  void _pass_given_up() {
    for (auto at = std::find(given_up_.begin(), given_up_.end(), serving_); at != given_up_.end();
         at = std::find(given_up_.begin(), given_up_.end(), serving_)) {
      given_up_.erase(at);
      ++serving_;
    }
  }

  std::mutex mutex_;
  std::condition_variable turned_;
  std::uint64_t next_ = 0;     // guarded by mutex_, like the three below: the next ticket
  std::uint64_t serving_ = 0;  // the ticket whose turn it is
  bool held_ = false;
  std::vector<std::uint64_t> given_up_;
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

// A write that gave up its place in the queue fails at once: SQLite's busy
// handler, meant for other processes, would only queue it again.
thread_local bool _gave_up = false;

// Ours, over the default layer's file, which lies in memory of its own.
struct File {
  sqlite3_file base;
  sqlite3_file* real = nullptr;
  std::shared_ptr<Turns> turns;  // a main database file's
  bool writing = false;          // holds the turn
};

File& _ours(sqlite3_file* file) { return *reinterpret_cast<File*>(file); }
sqlite3_file* _real(sqlite3_file* file) { return _ours(file).real; }
const sqlite3_io_methods& _methods_of(sqlite3_file* file) { return *_real(file)->pMethods; }

void _give_back(File& file) {
  if (file.writing) file.turns->give_back();
  file.writing = false;
}

int _close(sqlite3_file* f) {
  File& ours = _ours(f);
  const int rc = ours.real->pMethods ? ours.real->pMethods->xClose(ours.real) : SQLITE_OK;
  _give_back(ours);
  sqlite3_free(ours.real);
  ours.~File();
  return rc;
}

// The write lock is the first of the log's locks; SQLite takes it alone or
// with those after it, and gives it back the same way.
constexpr int WRITE_LOCK = 0;

// A writer takes its turn before it asks SQLite for the log's write lock, and
// gives it back once SQLite has let go of that lock.
int _shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  File& ours = _ours(f);
  const bool write_lock = ours.turns && offset == WRITE_LOCK && (flags & SQLITE_SHM_EXCLUSIVE);
  const bool taking = write_lock && (flags & SQLITE_SHM_LOCK) && !ours.writing;
  if (taking) {
    if (!ours.turns->take()) {
      _gave_up = true;
      return SQLITE_BUSY;
    }
    ours.writing = true;
  }
  const int rc = _methods_of(f).xShmLock(_real(f), offset, n, flags);
  if ((taking && rc != SQLITE_OK) || (write_lock && (flags & SQLITE_SHM_UNLOCK))) _give_back(ours);
  return rc;
}

int _shm_unmap(sqlite3_file* f, int remove) {
  _give_back(_ours(f));
  return _methods_of(f).xShmUnmap(_real(f), remove);
}

int _lock(sqlite3_file* f, int level) { return _methods_of(f).xLock(_real(f), level); }
int _unlock(sqlite3_file* f, int level) { return _methods_of(f).xUnlock(_real(f), level); }
int _shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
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
void _shm_barrier(sqlite3_file* f) { _methods_of(f).xShmBarrier(_real(f)); }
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

}  // namespace storage
