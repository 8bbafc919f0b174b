// The database file that a path names now, the connections this process has
// open on it, and the one connection the store keeps open on it.
//
// The kept connection holds the write-ahead log open between requests: without
// it, every request that found no other connection open would make the log and
// its index anew and, closing, copy the log into the file with two flushes and
// remove both again. It reads nothing after its first read and writes only
// when it is let go of.
//
// A file replaced while the server runs (a backup moved onto the path, the
// file deleted and made anew, or cut to nothing) leaves the connections already
// open on the old file and sends new ones to the new file. The two must never
// be open at once: the log and its index are found by the path's name, so a
// connection to the new file would read the old file's log as its own and mix
// the old file's pages into it, and would reset the index under the old
// connections' mapping of it, which kills the process with SIGBUS at their
// next access. So a connection to a newly placed file waits until the last
// request connection to the old one has closed; then the kept connection lets
// go of the old file (copying its log into it, unless the file was cut to
// nothing, whose log no longer fits it), the log and its index are removed,
// and from then on every connection uses the new file.
#pragma once

#include <SQLiteCpp/Database.h>

#include <string>

namespace storage {

// Opens the file at `path`, creating it when missing, once no connection of
// this process is open on another file that had this path; waits up to 5 s for
// those to close, else throws SQLite::Exception (busy). The connection counts
// as open on its file until SQLite has closed it.
SQLite::Database open_current_file(const std::string& path);

// Keeps a connection of the store's own open on the file at `path`, which the
// request connection `db` has just opened, unless one is open on it already or
// the file keeps no write-ahead log.
void keep_open(const std::string& path, SQLite::Database& db);

// Whether the path no longer names the file the connection has open.
bool file_moved(SQLite::Database& db);

}  // namespace storage
