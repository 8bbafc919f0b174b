// Copies of the whole database, for the download from the hall of fame: one
// consistent picture of the file, made in a private temporary folder that is
// gone again afterwards, and how to tell whether a copy made earlier is still
// whole.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace storage {

// Writes a consistent copy of the whole database (one read transaction, so
// another connection's write is in it whole or not at all) to a new file at
// `to`, committing first a transaction the caller left open (VACUUM cannot run
// inside one); an existing file or a failed write throws SQLite::Exception.
void copy_database(SQLite::Database& db, const std::filesystem::path& to);
// How many writes of people's data this process has committed so far. A copy
// of the database made when this gave n holds everything that the process
// wrote for as long as it still gives n (what another program writes to the
// file, or a file put in its place, is not counted).
std::uint64_t writes();
// The bytes of such a copy, made in a private temporary folder of its own
// (resources::PrivateFolder, prefix "velmo-export") that is gone again, with
// the copy's file, when this returns or throws. A temporary folder that cannot
// be made, written or read throws TemporaryFolderError; a database that cannot
// be read throws as any read does.
std::string copy_bytes(SQLite::Database& db);
// Removes the folders of copies that killed runs left in the temporary folder.
void remove_leftover_copies();

}  // namespace storage
