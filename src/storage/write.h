// The store's transactions: the one place that opens, joins and ends them, and
// that says how a write reaches the disk.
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
// Flushing: the file keeps a write-ahead log, so that readers keep their
// snapshot while one writer appends and no read waits for a write, nor a write
// for a read, of this process or of another one (a database browser left
// open, a backup copying the file). A write of people's data is in the log on the disk itself before its commit
// returns (synchronous FULL), so it survives a power loss. The schema stamp
// that every opening writes is appended to the log without a flush
// (synchronous NORMAL): a crash can lose only a stamp, which the next opening
// writes again. Flushing the file itself is left to the checkpoints that copy
// the log into it: SQLite's own, by the commit that finds the log long
// (1000 pages, so about one request in a thousand), which flushes the log and
// the file before the log can start over.
//
// The log lies beside the file as "-wal" with its index "-shm". A connection
// that the store keeps open on the file (storage/current_file.h) keeps them
// from being made anew for every request; when it closes last, at the end of
// the program, the log is copied into the file and both are removed, so a
// stopped server leaves the one file.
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

// Makes the connection wait for the write lock that another writer holds, of
// this process or of another one: it tries again after a pause that grows from
// 1 to 100 ms, for up to 5 s, then fails with SQLite's busy error.
void wait_for_locks(SQLite::Database& db);

// When a write's commit reaches the disk.
enum class Flush {
  on_commit,  // people's data: flushed before the commit returns
  later,      // the schema stamp: left to the checkpoints
};

// One writing operation's scope.
class Write {
 public:
  // Opens a transaction unless the connection is already in one (begin_write
  // flushes). IMMEDIATE takes the log's write lock at once, so a lock that
  // another writer holds is waited for here.
  explicit Write(SQLite::Database& db, Flush flush = Flush::on_commit);
  // Nothing half-written stays: an operation that did not reach commit() rolls
  // back the transaction it is in, the caller's included.
  ~Write();
  Write(const Write&) = delete;
  Write& operator=(const Write&) = delete;

  // Commits; a write of people's data through a connection whose file has
  // been moved away from the path since it opened throws SQLite::Exception
  // (SQLITE_READONLY_DBMOVED) instead and leaves the file as it was, so that
  // the work can be done again on the file that lies there now.
  void commit();

 private:
  SQLite::Database& db_;
  Flush flush_;
  bool committed_ = false;
};

}  // namespace storage
