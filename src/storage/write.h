// The store's own write scope, shared by its source files.
//
// A connection starts a transaction by itself before the first write, and an
// operation's commit commits it. When the caller has already opened a
// transaction (BEGIN IMMEDIATE, to order a read and the write that follows it),
// the operation joins it, and its commit commits the caller's transaction too.
//
// Finish every read statement (let it go out of scope) before a Write begins:
// a statement left on a row keeps a read lock, and a connection that holds one
// while it asks for the write lock gets SQLite's busy error at once instead of
// waiting for the lock.
#pragma once

#include <SQLiteCpp/Database.h>

namespace storage {

class Write {
 public:
  // Opens a transaction unless the connection is already in one. IMMEDIATE takes
  // the write lock at once, so a lock held elsewhere is waited for here.
  explicit Write(SQLite::Database& db);
  // Nothing half-written stays: an operation that did not reach commit() rolls
  // back the transaction it is in, the caller's included.
  ~Write();
  Write(const Write&) = delete;
  Write& operator=(const Write&) = delete;

  void commit();

 private:
  SQLite::Database& db_;
  bool committed_ = false;
};

}  // namespace storage
