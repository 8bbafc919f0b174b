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
// Flushing: a write of people's data is on the disk itself before its commit
// returns, so it survives a power loss: its rollback journal is a file, flushed
// before the database is written, and the database and the journal's removal
// (the moment of commit) are flushed too. The schema stamp that every opening
// writes is not flushed and keeps its journal in memory, so a read touches no
// journal file and never waits for the disk. That is safe because the stamp's
// transaction rewrites only the first page, and of it only a few header bytes
// that lie in the page's first sector: one write, which a crash of the program
// cannot cut in two and a power loss leaves whole in the old or the new form.
//
// Why a rollback journal and not a write-ahead log: a log is cheap only while
// some connection keeps it open (else closing the last connection checkpoints
// and deletes it, and the next opening makes it anew), and a connection kept
// open on the file would hold back every connection to a file moved onto the
// path (see current_file.h) for good. Read this way, a page costs about what it
// costs with a log kept open (scripts/bench measures both), no log or journal
// outlives a request, and a stopped server leaves the one file.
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

// Makes the connection wait for a lock that another process holds: it tries
// again after a pause that grows from 1 to 100 ms, for up to 5 s, then fails
// with SQLite's busy error. This process's own connections queue instead
// (storage/queue.h).
void wait_for_locks(SQLite::Database& db);

// When a write's commit reaches the disk.
enum class Flush {
  on_commit,  // people's data: flushed before the commit returns
  later,      // the schema stamp: left to the system, journal in memory
};

// One writing operation's scope.
class Write {
 public:
  // Opens a transaction unless the connection is already in one (begin_write
  // flushes). The write waits for its turn among this process's connections,
  // then IMMEDIATE takes SQLite's write lock at once, so a lock another process
  // holds is waited for here too.
  explicit Write(SQLite::Database& db, Flush flush = Flush::on_commit);
  // Nothing half-written stays: an operation that did not reach commit() rolls
  // back the transaction it is in, the caller's included.
  ~Write();
  Write(const Write&) = delete;
  Write& operator=(const Write&) = delete;

  void commit();

 private:
  SQLite::Database& db_;
  Flush flush_;
  bool committed_ = false;
};

}  // namespace storage
