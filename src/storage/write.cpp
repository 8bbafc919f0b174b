#include "storage/write.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <thread>

#include "storage.h"
#include "storage/queue.h"

namespace storage {

namespace {

std::atomic<std::uint64_t> _writes{0};  // see writes()

// Another process holding the file: the connections of this one queue for
// their turns (storage/queue.h) and meet a lock here only when the other
// process holds it. The wait sleeps as SQLite's own does, a little longer
// after each try, for 5 seconds from the first.
int _wait_for_lock(void*, int tries) {
  static constexpr int PAUSES_MS[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  thread_local std::chrono::steady_clock::time_point started;
  const auto now = std::chrono::steady_clock::now();
  if (tries == 0) started = now;
  if (gave_up_queueing() || now - started >= std::chrono::seconds(5)) return 0;
  const int pause = PAUSES_MS[std::min<std::size_t>(static_cast<std::size_t>(tries), std::size(PAUSES_MS) - 1)];
  std::this_thread::sleep_for(std::chrono::milliseconds(pause));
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

// Waits for this process's other connections in the queue, then takes SQLite's
// write lock; the turn ends with the transaction.
void _begin_immediate(SQLite::Database& db) {
  take_write_turn(db);
  try {
    db.exec("BEGIN IMMEDIATE");
  } catch (...) {
    drop_write_turn(db);
    throw;
  }
}

}  // namespace

bool in_transaction(SQLite::Database& db) { return sqlite3_get_autocommit(db.getHandle()) == 0; }

void wait_for_locks(SQLite::Database& db) { sqlite3_busy_handler(db.getHandle(), _wait_for_lock, nullptr); }

Write::Write(SQLite::Database& db, Flush flush) : db_(db), flush_(flush) {
  if (in_transaction(db_)) return;
  _prepare(db_, flush);
  _begin_immediate(db_);
}

Write::~Write() {
  // SQLite may already have rolled back by itself (a full disk, a busy commit);
  // only a transaction that is still open is ours to discard.
  if (!committed_ && in_transaction(db_)) db_.tryExec("ROLLBACK");
}

void Write::commit() {
  db_.exec("COMMIT");
  committed_ = true;
  // Counted once the write is in the file: a copy made before the count
  // moves may hold it already, never the other way round. The stamp changes
  // no data.
  if (flush_ == Flush::on_commit) _writes.fetch_add(1);
}

std::uint64_t writes() { return _writes.load(); }

void begin_write(SQLite::Database& db) {
  if (in_transaction(db)) db.exec("BEGIN IMMEDIATE");  // fails, as a transaction cannot nest
  _prepare(db, Flush::on_commit);
  _begin_immediate(db);
}

ReadTransaction::ReadTransaction(SQLite::Database& db) : db_(db), own_(!in_transaction(db)) {
  if (own_) db_.exec("BEGIN");
}

ReadTransaction::~ReadTransaction() {
  if (own_ && in_transaction(db_)) db_.tryExec("ROLLBACK");
}

}  // namespace storage
