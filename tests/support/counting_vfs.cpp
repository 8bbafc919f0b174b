/*
 * Wraps the process's default SQLite file layer so that every xSync is counted in one atomic
 * before being forwarded, with every other call passing straight through. The constructor copies
 * the real layer's struct, enlarges szOsFile and swaps in _open. _open opens the real file just
 * behind our File header and installs METHODS, whose entries each unwrap the header and call the
 * same method on the real file. The counter lives at file scope, so all instances and connections
 * share it.
 */
#include "counting_vfs.h"

#include <atomic>
#include <stdexcept>

namespace {

// Our file, followed in the same allocation by the real layer's file.
struct File {
  // Must stay the first member: SQLite passes back a pointer to it, which every method casts to
  // File.
  sqlite3_file base;
  // Points at the real layer's file, placed directly after this struct in the block SQLite
  // allocates.
  sqlite3_file* real;
};

sqlite3_file* _real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }
const sqlite3_io_methods& _methods_of(sqlite3_file* file) { return *_real(file)->pMethods; }

std::atomic<int> _flushes{0};

int _close(sqlite3_file* f) { return _methods_of(f).xClose(_real(f)); }
int _read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  return _methods_of(f).xRead(_real(f), buffer, amount, offset);
}
int _write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  return _methods_of(f).xWrite(_real(f), buffer, amount, offset);
}
int _truncate(sqlite3_file* f, sqlite3_int64 size) { return _methods_of(f).xTruncate(_real(f), size); }
int _sync(sqlite3_file* f, int flags) {
  // Counted before forwarding, so a sync that fails still counts.
  ++_flushes;
  return _methods_of(f).xSync(_real(f), flags);
}
int _file_size(sqlite3_file* f, sqlite3_int64* size) { return _methods_of(f).xFileSize(_real(f), size); }
int _lock(sqlite3_file* f, int level) { return _methods_of(f).xLock(_real(f), level); }
int _unlock(sqlite3_file* f, int level) { return _methods_of(f).xUnlock(_real(f), level); }
int _check_reserved(sqlite3_file* f, int* out) { return _methods_of(f).xCheckReservedLock(_real(f), out); }
int _file_control(sqlite3_file* f, int op, void* arg) { return _methods_of(f).xFileControl(_real(f), op, arg); }
int _sector_size(sqlite3_file* f) { return _methods_of(f).xSectorSize(_real(f)); }
int _device(sqlite3_file* f) { return _methods_of(f).xDeviceCharacteristics(_real(f)); }
int _shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return _methods_of(f).xShmMap(_real(f), region, size, extend, out);
}
int _shm_lock(sqlite3_file* f, int offset, int n, int flags) { return _methods_of(f).xShmLock(_real(f), offset, n, flags); }
void _shm_barrier(sqlite3_file* f) { _methods_of(f).xShmBarrier(_real(f)); }
int _shm_unmap(sqlite3_file* f, int remove) { return _methods_of(f).xShmUnmap(_real(f), remove); }
int _fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return _methods_of(f).xFetch(_real(f), offset, amount, out);
}
int _unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) { return _methods_of(f).xUnfetch(_real(f), offset, page); }

// Version 3 with the shared-memory and memory-map slots filled, each forwarded like the rest.
const sqlite3_io_methods METHODS = {3,          &_close,      &_read,           &_write,     &_truncate,
                                    &_sync,     &_file_size,  &_lock,           &_unlock,    &_check_reserved,
                                    &_file_control, &_sector_size, &_device,    &_shm_map,   &_shm_lock,
                                    &_shm_barrier,  &_shm_unmap,   &_fetch,     &_unfetch};

}  // namespace

CountingVfs::CountingVfs() : real_(sqlite3_vfs_find(nullptr)) {
  if (real_ == nullptr || real_->iVersion < 3) throw std::runtime_error("no default SQLite VFS to wrap");
  vfs_ = *real_;
  // SQLite allocates szOsFile bytes per open file: our header first, the real file's bytes after
  // it.
  vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
  vfs_.zName = "velmo-counting";
  // _open is static and finds this object again through pAppData.
  vfs_.pAppData = this;
  vfs_.xOpen = &CountingVfs::_open;
  // The second argument 1 makes it the default, so connections that name no VFS go through it.
  if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) throw std::runtime_error("cannot register the counting VFS");
}

CountingVfs::~CountingVfs() {
  sqlite3_vfs_unregister(&vfs_);
  // Restores the wrapped layer as the default; it was displaced, not unregistered.
  sqlite3_vfs_register(real_, 1);
}

int CountingVfs::flushes() const { return _flushes; }
void CountingVfs::reset() { _flushes = 0; }

int CountingVfs::_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  const CountingVfs& self = *static_cast<CountingVfs*>(vfs->pAppData);
  File& ours = *reinterpret_cast<File*>(file);
  // Stays null until the real open succeeds, since SQLite calls xClose on any file whose pMethods
  // is set, even after a failed xOpen.
  ours.base.pMethods = nullptr;
  ours.real = reinterpret_cast<sqlite3_file*>(&ours + 1);
  const int rc = self.real_->xOpen(self.real_, name, ours.real, flags, out_flags);
  if (rc == SQLITE_OK) ours.base.pMethods = &METHODS;
  return rc;
}
