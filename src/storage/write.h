// The store's transactions: the one place that opens, joins and ends them.
//
// Every writing operation commits its own work before it returns, and if it
// fails half-way nothing of it stays. A connection in autocommit mode gets a
// transaction (BEGIN IMMEDIATE) just before the operation's first write.
//
// A caller that must order a read and the write that follows it (two turns
// posted at once must not score against the same state) calls begin_write
// before reading; the next writing operation JOINS that transaction: its commit
// commits the caller's transaction, reads included, and its failure after the
// first write rolls the whole of it back. Afterwards the connection is in
// autocommit mode again, so a second writing operation opens its own. An
// operation that refuses before writing (InputError, NotFound) leaves the
// caller's transaction open as it was; closing the connection rolls it back.
// undo_turn takes the lock before it looks for the newest turn, and on an empty
// log it commits what it joined (nothing of its own). create_game commits once per new player and once
// for the game, so a caller's transaction ends with its first new player.
// copy_database commits a transaction the caller left open, because VACUUM
// cannot run inside one.
//
// Finish every read statement (let it go out of scope) before a write begins:
// a statement left on a row keeps a read lock, and a connection that holds one
// while it asks for the write lock gets SQLite's busy error at once instead of
// waiting for the lock.
#pragma once

#include <SQLiteCpp/Database.h>

namespace storage {

// Whether the connection is inside a transaction (not in autocommit mode).
bool in_transaction(SQLite::Database& db);

// One writing operation's scope.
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
