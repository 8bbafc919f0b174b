// A thin layer over SQLite's own file system layer that counts the flushes
// (xSync: the data of a file made durable on the disk) of every connection
// opened while it is installed. Everything else goes straight through.
//
// Made the default while the object lives; one at a time per process. The
// count may be read from any thread.
#pragma once

#include <sqlite3.h>

class CountingVfs {
 public:
  CountingVfs();
  ~CountingVfs();  // no longer the default; connections opened under it must be closed first
  CountingVfs(const CountingVfs&) = delete;
  CountingVfs& operator=(const CountingVfs&) = delete;

  // Flushes since the last reset.
  int flushes() const;
  void reset();

 private:
  static int _open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags);

  sqlite3_vfs vfs_{};
  sqlite3_vfs* real_;
};
