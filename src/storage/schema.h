// The tables the file holds and the version stamp that says which of their
// shapes it has, brought up to date by every connection.
#pragma once

#include <SQLiteCpp/Database.h>

#include <string>
#include <vector>

namespace storage {

extern const char* const SCHEMA;                   // the version-1 schema script
extern const std::vector<std::string> MIGRATIONS;  // each takes the schema one version further
extern const int SCHEMA_VERSION;                   // 1 + MIGRATIONS.size()

// Brings the schema up to SCHEMA_VERSION, commits the stamp and gives the
// version; a newer or negative stamp throws DataError before anything is written.
int migrate(SQLite::Database& db);

}  // namespace storage
