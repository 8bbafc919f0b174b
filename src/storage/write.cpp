#include "storage/write.h"

#include <sqlite3.h>

#include "storage.h"

namespace storage {

bool in_transaction(SQLite::Database& db) { return sqlite3_get_autocommit(db.getHandle()) == 0; }

Write::Write(SQLite::Database& db) : db_(db) {
  if (!in_transaction(db_)) db_.exec("BEGIN IMMEDIATE");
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

void begin_write(SQLite::Database& db) { db.exec("BEGIN IMMEDIATE"); }

}  // namespace storage
