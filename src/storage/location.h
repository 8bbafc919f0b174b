// Where the database file lies: its path, settled once from the environment
// when the program loads, and the user's folder for application data that a
// packaged build keeps it in.
#pragma once

#include <filesystem>
#include <string>

namespace storage {

// The user's folder for application data: XDG_DATA_HOME (else ~/.local/share),
// ~/Library/Application Support on macOS, LOCALAPPDATA on Windows.
std::filesystem::path data_home();
// VELMO_DB when set; else velmo/velmo.db under data_home() for a packaged build
// and velmo.db in the working folder otherwise.
std::string default_db();
extern const std::string DB_PATH;  // settled once, when the program loads

}  // namespace storage
