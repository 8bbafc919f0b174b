#include "storage/connection.h"

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "storage/current_file.h"
#include "storage/location.h"
#include "storage/schema.h"
#include "storage/write.h"
#include "text.h"

namespace storage {

namespace {

// Once, before SQLite's first connection: SQLite counts its memory under one
// lock that every allocation takes (this build of it has no per-connection
// allocator), so the server's threads reading at once would queue on it for
// every allocation. Nothing here reads the counts.
void _configure_sqlite() {
  [[maybe_unused]] static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

}  // namespace

SQLite::Database connect(const std::string& path) {
  _configure_sqlite();
  const std::string& file = path.empty() ? DB_PATH : path;
  const std::filesystem::path parent = text::to_path(file).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  SQLite::Database db = open_current_file(file);
  wait_for_locks(db);
  // SQLite forgets these with every connection, and they cannot change inside a transaction.
  // The log, once a checkpoint lets it start over, is cut back to about the
  // length at which SQLite checkpoints it (1000 pages).
  db.exec("PRAGMA foreign_keys = ON; PRAGMA journal_size_limit = 4194304");
  migrate(db);
  keep_open(file, db);
  return db;
}

}  // namespace storage
