// The player registry: one row per person, matched across games by the key
// of their name (storage/names.h), so that "Eva" and "eva " are one player at
// every table. Every operation that takes a name refuses it as names.h says.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace storage {

struct KnownPlayer {
  std::int64_t id = 0;
  std::string name;
  std::string last_played;  // stored time of the newest turn, empty if none
};

// The id of the player whose key the name has; an unknown key creates the
// player under the cleaned name and commits, a known one writes nothing. Two
// connections creating the same new key at once get the one player.
std::int64_t get_or_create_player(SQLite::Database& db, std::string_view name);
// The current display name of the player with this id, who must be there:
// NotFound ("Hráč 7 neexistuje.") for an unknown id.
std::string existing_player(SQLite::Database& db, std::int64_t player_id);
// Every player: the most recently played first, those who never played last,
// and equals by name, ignoring the case of ASCII letters.
std::vector<KnownPlayer> known_players(SQLite::Database& db);
// Gives the player the cleaned name and its key and commits; a key another
// player holds throws SQLite::Exception (the unique key) and changes nothing,
// and an unknown id changes nothing.
void rename_player(SQLite::Database& db, std::int64_t id, std::string_view name);
// Gives `target` the seats, turns and wins of `source`, deletes `source` and
// commits; in a game both sat in, only the target's seat stays. Equal ids do
// nothing; a target that does not exist throws SQLite::Exception (a foreign
// key) once anything would move to it, else `source` is simply deleted.
void merge_players(SQLite::Database& db, std::int64_t source, std::int64_t target);

}  // namespace storage
