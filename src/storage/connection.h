// A connection to the database file, and the transactions a caller holds open
// on it (the store's rule for transactions is in storage/write.h).
//
// A connection belongs to the thread that opened it. Readers and writers never
// wait for each other: the file keeps a write-ahead log.
#pragma once

#include <SQLiteCpp/Database.h>

#include <string>

namespace storage {

// Opens (creating folders and file as needed) with foreign keys on, the schema
// brought up to date in the file's write-ahead log; a write lock that another
// writer holds is waited for up to 5 s. Empty path means DB_PATH.
// A stamp newer than SCHEMA_VERSION throws DataError and leaves the file as it was.
// The file may be replaced, truncated or deleted while connections are open:
// a connection uses the file at the path when it opens; when that is another
// file than the one the process's open connections use, it first waits (up to
// 5 s, else SQLite::Exception, busy) until the last of those has closed.
SQLite::Database connect(const std::string& path = "");
// Closes the connection the store keeps open on each file it has opened, which
// holds the file's write-ahead log open between requests: each that is the
// last on its file copies the log into the file and removes the log, so the
// file then lies alone (it runs by itself at the end of the program). The
// next connection to a file keeps one open again.
void close_kept();

// Opens a write now: takes the write lock (waiting up to 5 s, else
// SQLite::Exception) so that what the caller reads next and the next writing
// operation, which joins this transaction and commits it, are one step for
// other writers; inside an open transaction it throws SQLite::Exception.
void begin_write(SQLite::Database& db);
// One consistent picture: every read on the connection while it lives sees the
// file as the first of them found it, while writers of other connections go on
// beside it. Inside a transaction the connection already has it adds nothing.
// Nothing may be written on the connection while it lives.
class ReadTransaction {
 public:
  explicit ReadTransaction(SQLite::Database& db);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  SQLite::Database& db_;
  bool own_;
};

}  // namespace storage
