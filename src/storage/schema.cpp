#include "storage/schema.h"

#include <string>
#include <vector>

#include "storage/errors.h"
#include "storage/write.h"

namespace storage {

const char* const SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS players (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  key TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS games (
  id INTEGER PRIMARY KEY,
  final_score INTEGER NOT NULL,
  status TEXT NOT NULL,
  winner_id INTEGER REFERENCES players(id),
  started_at TEXT NOT NULL,
  finished_at TEXT
);
CREATE TABLE IF NOT EXISTS game_players (
  game_id INTEGER NOT NULL REFERENCES games(id),
  player_id INTEGER NOT NULL REFERENCES players(id),
  seat INTEGER NOT NULL,
  PRIMARY KEY (game_id, player_id)
);
CREATE TABLE IF NOT EXISTS turns (
  id INTEGER PRIMARY KEY,
  game_id INTEGER NOT NULL REFERENCES games(id),
  player_id INTEGER NOT NULL REFERENCES players(id),
  round INTEGER NOT NULL,
  value INTEGER NOT NULL,
  reset INTEGER NOT NULL DEFAULT 0,
  at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS turns_game ON turns(game_id, id);
)sql";

// Later schema changes go here, one script per version, each safe to run twice:
// a failed one leaves the stamp behind and runs again on the next connection.
const std::vector<std::string> MIGRATIONS = {};
const int SCHEMA_VERSION = 1 + static_cast<int>(MIGRATIONS.size());

int migrate(SQLite::Database& db) {
  const int found = db.execAndGet("PRAGMA user_version").getInt();
  const std::string versions =
      "Databáze je ve verzi " + std::to_string(found) + ", tahle aplikace umí " + std::to_string(SCHEMA_VERSION) + ".";
  if (found > SCHEMA_VERSION) {
    throw DataError(versions + " Nejspíš ji založila novější verze počitadla; aktualizuj, ať o data nepřijdeš.");
  }
  // Only some other program writes a negative stamp; what the file holds then is unknown.
  if (found < 0) throw DataError(versions);
  int version = found;
  // Stamp 0 is a new file or one made before stamps were written; the script
  // leaves existing tables alone. The scripts run before the stamp's write
  // sets how commits are flushed, so they are flushed.
  if (version == 0) {
    db.exec(SCHEMA);
    version = 1;
  }
  for (; version < SCHEMA_VERSION; ++version) db.exec(MIGRATIONS[version - 1]);
  Write write(db, Flush::later);
  db.exec("PRAGMA user_version = " + std::to_string(version));
  write.commit();
  return version;
}

}  // namespace storage
