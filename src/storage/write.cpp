#include "storage/write.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "storage.h"

namespace storage {

namespace {

// SQLite's own wait sleeps longer and longer between tries (up to 100 ms), so a
// lock that is held for a moment at a time (every opening writes the stamp) sat
// free while its waiters slept, and turn posts starved. This one tries again
// every 20 µs, for 5 seconds from the first try: the stamp's lock is held for
// about a tenth of a millisecond, and with a millisecond between tries the
// panel under load answered half as many requests. A wait runs on the thread
// that uses the connection, so the thread keeps its start.
int _wait_for_lock(void*, int tries) {
  thread_local std::chrono::steady_clock::time_point started;
  const auto now = std::chrono::steady_clock::now();
  if (tries == 0) started = now;
  if (now - started >= std::chrono::seconds(5)) return 0;
  std::this_thread::sleep_for(std::chrono::microseconds(20));
  return 1;
}

// Sets the journal. A file that an earlier build left in write-ahead-log mode
// can leave it only while no other connection has it open: the switch is tried
// without waiting, and until a connection finds the file to itself the log
// serves as before.
void _journal(SQLite::Database& db, const char* pragma) {
  sqlite3_busy_handler(db.getHandle(), nullptr, nullptr);
  db.tryExec(pragma);
  wait_for_locks(db);
}

// Journal and flushing for the next transaction; they cannot change inside one.
void _prepare(SQLite::Database& db, Flush flush) {
  if (flush == Flush::on_commit) {
    _journal(db, "PRAGMA journal_mode = DELETE");
    // EXTRA also flushes the folder after the journal is removed: the removal is the commit.
    db.exec("PRAGMA synchronous = EXTRA");
  } else {
    _journal(db, "PRAGMA journal_mode = MEMORY");
    db.exec("PRAGMA synchronous = OFF");
  }
}

}  // namespace

bool in_transaction(SQLite::Database& db) { return sqlite3_get_autocommit(db.getHandle()) == 0; }

void wait_for_locks(SQLite::Database& db) { sqlite3_busy_handler(db.getHandle(), _wait_for_lock, nullptr); }

Write::Write(SQLite::Database& db, Flush flush) : db_(db) {
  if (in_transaction(db_)) return;
  _prepare(db_, flush);
  db_.exec("BEGIN IMMEDIATE");
}

Write::~Write() {
  // SQLite may already have rolled back by itself (a full disk, a busy commit);
  // only a transaction that is still open is ours to discard.
  if (!committed_ && in_transaction(db_)) db_.tryExec("ROLLBACK");
}

void Write::commit() {
  db_.exec("COMMIT");
  committed_ = true;
}

void begin_write(SQLite::Database& db) {
  if (!in_transaction(db)) _prepare(db, Flush::on_commit);
  db.exec("BEGIN IMMEDIATE");
}

ReadTransaction::ReadTransaction(SQLite::Database& db) : db_(db), own_(!in_transaction(db)) {
  if (own_) db_.exec("BEGIN");
}

ReadTransaction::~ReadTransaction() {
  if (own_ && in_transaction(db_)) db_.tryExec("ROLLBACK");
}

}  // namespace storage
