#include "storage/write.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <thread>

#include "storage.h"
#include "storage/current_file.h"

namespace storage {

namespace {

std::atomic<std::uint64_t> _writes{0};  // see writes()

// A writer that meets the log's write lock, held by another connection of
// this process or by another process, sleeps as SQLite's own wait does, a
// little longer after each try, for 5 seconds from the first. Writes are
// short, and the log lets every reader go on beside them.
int _wait_for_lock(void*, int tries) {
  static constexpr int PAUSES_MS[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  thread_local std::chrono::steady_clock::time_point started;
  const auto now = std::chrono::steady_clock::now();
  if (tries == 0) started = now;
  if (now - started >= std::chrono::seconds(5)) return 0;
  const int pause = PAUSES_MS[std::min<std::size_t>(static_cast<std::size_t>(tries), std::size(PAUSES_MS) - 1)];
  std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  return 1;
}

// Keeps the write-ahead log, and says for the next transaction when its
// commit is flushed; neither can change inside a transaction. A file in
// another journal (a downloaded copy put in place, a file of an earlier build)
// changes to the log once no other connection reads it; until then it keeps
// its journal, which is as safe, only slower beside readers.
void _prepare(SQLite::Database& db, Flush flush) {
  db.tryExec("PRAGMA journal_mode = WAL");
  db.exec(flush == Flush::on_commit ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
}

}  // namespace

bool in_transaction(SQLite::Database& db) { return sqlite3_get_autocommit(db.getHandle()) == 0; }

void wait_for_locks(SQLite::Database& db) { sqlite3_busy_handler(db.getHandle(), _wait_for_lock, nullptr); }

Write::Write(SQLite::Database& db, Flush flush) : db_(db), flush_(flush) {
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
  // With the log, SQLite itself refuses no write to a file moved away.
  if (flush_ == Flush::on_commit && file_moved(db_))
    throw SQLite::Exception("the database file has been moved away", SQLITE_READONLY_DBMOVED);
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
  db.exec("BEGIN IMMEDIATE");
}

ReadTransaction::ReadTransaction(SQLite::Database& db) : db_(db), own_(!in_transaction(db)) {
  if (own_) db_.exec("BEGIN");
}

ReadTransaction::~ReadTransaction() {
  if (own_ && in_transaction(db_)) db_.tryExec("ROLLBACK");
}

}  // namespace storage
