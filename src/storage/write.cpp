#include "storage/write.h"

#include <sqlite3.h>

namespace storage {

namespace {

bool _in_transaction(SQLite::Database& db) { return sqlite3_get_autocommit(db.getHandle()) == 0; }

}  // namespace

Write::Write(SQLite::Database& db) : db_(db) {
  if (!_in_transaction(db_)) db_.exec("BEGIN IMMEDIATE");
}

Write::~Write() {
  // SQLite may already have rolled back by itself (a full disk, a busy commit);
  // only a transaction that is still open is ours to discard.
  if (!committed_ && _in_transaction(db_)) db_.tryExec("ROLLBACK");
}

void Write::commit() {
  db_.exec("COMMIT");
  committed_ = true;
}

}  // namespace storage
