// The store's own lock on a database file, for the threads of this process.
//
// Connections of this process never wait for each other in SQLite's lock:
// a write (the stamp of every opening, a turn) first takes its turn on the
// file, and every read that SQLite starts on the file (its shared lock) takes
// one too, through a thin layer over SQLite's file system layer. Turns are
// given in arrival order: readers together while no write holds or waits
// before them, a write alone once the reads before it have ended. A thread
// waits on a condition, not by trying again. SQLite's own lock and its busy
// wait are left for another process holding the file.
//
// A turn is the file's (the path SQLite names it by), whatever connection or
// thread takes it. A wait lasts at most 5 s; then the read or write fails with
// SQLite's busy error, as a lock held too long elsewhere makes it fail.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <string>

namespace storage {

// The name of the layer, registered on first use; connections that open a
// file with it queue as above. It passes everything on to SQLite's default
// layer at the moment of each call.
const char* queued_vfs();

// Waits for the write turn on the connection's file and holds it until the
// connection's next transaction ends (commit, rollback, or close); nothing
// for a connection opened without the layer. Throws SQLite::Exception (busy)
// after 5 s. The connection must not be reading (no statement on a row).
void take_write_turn(SQLite::Database& db);
// Gives back a write turn that no transaction took over (a BEGIN that failed);
// nothing when the connection holds none or is inside a transaction.
void drop_write_turn(SQLite::Database& db);

// Whether this thread's last read gave up waiting for its turn (and forgets
// it): the busy handler then fails the read instead of queueing it again.
bool gave_up_queueing();

// How many connections wait for a turn on the file at `path` right now (the
// path as SQLite names the file: sqlite3_db_filename). For tests.
std::size_t waiting_for_turn(const std::string& path);

}  // namespace storage
