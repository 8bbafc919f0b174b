// storage: everything velmo remembers, in one SQLite file.
//
// Where the file lies, its schema and version stamp, connections, the player
// registry and the game records. Hand-written SQL with bound parameters only.
// The store never catches SQLite's errors: they reach the caller as
// SQLite::Exception. Its own errors are InputError (a Czech message for the
// user), NotFound, DataError and TemporaryFolderError.
// A connection belongs to the thread that opened it; the store keeps no state
// but one connection of its own on each file, which holds the file's
// write-ahead log open.
//
// Transactions (the whole rule is in storage/write.h): every writing operation
// commits before it returns and leaves nothing behind when it fails; after
// begin_write, the next writing operation joins that transaction and commits it.
// A write of people's data is flushed to the disk before it returns; a reading
// request flushes nothing, but for the one in about a thousand that copies the
// log into the file. Readers and writers never wait for each other: the file
// keeps a write-ahead log (storage/write.h). A reader that needs one
// consistent picture across several reads holds a ReadTransaction.
//
// Callers include this header; it gathers the store's parts, one header each.
// The other headers under storage/ (write, current_file, environment)
// are the store's inner workings.
#pragma once

#include "storage/errors.h"       // InputError, NotFound, DataError, TemporaryFolderError
#include "storage/location.h"     // where the file lies: DB_PATH, data_home
#include "storage/schema.h"       // the tables, the version stamp and the migrations
#include "storage/connection.h"   // connect, close_kept, begin_write, ReadTransaction
#include "storage/stored_time.h"  // the form in which times are kept
#include "storage/names.h"        // a name's cleaned form, length and key
#include "storage/players.h"      // the player registry
#include "storage/games.h"        // game rows, seating and the turn log
#include "storage/copy.h"         // a consistent copy of the whole file, for the download
#include "storage/failures.h"     // what a failure means: advice, file_replaced
