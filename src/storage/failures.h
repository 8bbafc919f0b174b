// What a failure of the store means: what the people at the table can do
// about it, and whether the work may simply be done again.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace storage {

// What a person can do about a failure of the store, in Czech, for the page
// and the console: a DataError's or TemporaryFolderError's own message; for
// SQLite's refusals to write or open the file (a file, folder or disk that
// cannot be written, no space left) what to check about DB_PATH; for a file
// that SQLite finds damaged or not a database at all, that DB_PATH is damaged
// and that a downloaded copy can replace it. Nothing for any other failure.
std::optional<std::string> advice(const std::exception& failure);
// Whether the failure is the refusal to write through a connection whose file
// has been moved away from the path since it was opened: the work can be done
// again on a new connection, which opens the file that is there now.
bool file_replaced(const std::exception& failure);

}  // namespace storage
