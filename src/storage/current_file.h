// The database file that a path names now, and the connections this process
// has open on it.
//
// A file replaced while the server runs (a backup moved onto the path, the file
// deleted and made anew) leaves the connections already open on the old file
// and sends new ones to the new file. The two must never be open at once: a
// connection to the new file would take the old connections' rollback journal,
// which has the same name, for one that a crash left behind and copy the old
// file's pages into the new one; a file in write-ahead-log mode would have its
// shared index reset under the old connections' mapping of it, which kills the
// process with SIGBUS at their next access. So a connection to a newly placed
// file waits until the last connection to the old one has closed, and from then
// on every connection uses the new file.
#pragma once

#include <SQLiteCpp/Database.h>

#include <string>

namespace storage {

// Opens the file at `path`, creating it when missing, once no connection of
// this process is open on another file that had this path; waits up to 5 s for
// those to close, else throws SQLite::Exception (busy). The connection counts
// as open on its file until SQLite has closed it.
SQLite::Database open_current_file(const std::string& path);

}  // namespace storage
