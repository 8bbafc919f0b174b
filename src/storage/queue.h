// The store's own order for the writers of this process on a database file.
//
// The file keeps a write-ahead log: readers keep their snapshot while one
// writer appends, so no read waits for a write or for another read, and only
// writers wait, for each other. SQLite makes a writer that meets the log's
// write lock sleep and try again; with a write at every opening (the schema
// stamp) the writers of one process would meet it all the time and sleep far
// longer than the lock is ever held. So every connection goes through a thin
// layer over SQLite's file system layer that makes a writer of this process
// first take its turn on the file, in arrival order, waiting on a condition;
// SQLite's lock and its busy wait are then met only when another process
// writes.
//
// A turn is the file's (the path SQLite names it by), whatever connection or
// thread takes it, and it lasts as long as SQLite holds the log's write lock
// (a write transaction, a recovery of the log's index, a checkpoint that
// restarts the log). A wait lasts at most 5 s; then the write fails with
// SQLite's busy error, as a lock held too long elsewhere makes it fail.
#pragma once

namespace storage {

// The name of the layer, registered on first use; connections that open a
// file with it queue as above. It passes everything on to SQLite's default
// layer at the moment of each call.
const char* queued_vfs();

// Whether this thread's last write gave up waiting for its turn (and forgets
// it): the busy handler then fails the write instead of queueing it again.
bool gave_up_queueing();

}  // namespace storage
