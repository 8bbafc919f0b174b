// The player registry: one row per person, matched across games by key.
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "storage.h"
#include "storage/write.h"

namespace storage {

namespace {

// Cleaned name, refused when nothing is left or too much.
std::string _required_name(std::string_view name) {
  std::string cleaned = fitting_name(name);
  if (cleaned.empty()) throw InputError("Jméno nesmí být prázdné.");
  return cleaned;
}

std::optional<std::int64_t> _player_with_key(SQLite::Database& db, const std::string& key) {
  SQLite::Statement find(db, "SELECT id FROM players WHERE key = ?");
  find.bind(1, key);
  if (!find.executeStep()) return std::nullopt;
  return find.getColumn(0).getInt64();
}

// SQLite's NOCASE order: the ASCII capitals A to Z compare as small letters,
// every other byte as itself.
bool _nocase_less(std::string_view a, std::string_view b) {
  const auto fold = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return static_cast<unsigned char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return fold(x) < fold(y); });
}

}  // namespace

std::int64_t get_or_create_player(SQLite::Database& db, std::string_view name) {
  const std::string cleaned = _required_name(name);
  const std::string key = normalize(cleaned);
  if (const std::optional<std::int64_t> known = _player_with_key(db, key)) return *known;

  Write write(db);
  // Asked again under the write lock: another request may have created the
  // same new name since (two phones starting one game), and the key is unique.
  if (const std::optional<std::int64_t> known = _player_with_key(db, key)) {
    write.commit();
    return *known;
  }
  SQLite::Statement insert(db, "INSERT INTO players (name, key, created_at) VALUES (?, ?, ?)");
  insert.bind(1, cleaned);
  insert.bind(2, key);
  insert.bind(3, now());
  insert.exec();
  const std::int64_t id = db.getLastInsertRowid();
  write.commit();
  return id;
}

std::string existing_player(SQLite::Database& db, std::int64_t player_id) {
  SQLite::Statement find(db, "SELECT name FROM players WHERE id = ?");
  find.bind(1, player_id);
  if (!find.executeStep()) throw NotFound("Hráč " + std::to_string(player_id) + " neexistuje.");
  return find.getColumn(0).getString();
}

std::vector<KnownPlayer> known_players(SQLite::Database& db) {
  // One pass over the turns, folded here: grouping them in SQL sorts every turn
  // of the file, and a sub-query per player reads them all once per player.
  std::unordered_map<std::int64_t, std::string> latest;
  {
    SQLite::Statement turns(db, "SELECT player_id, at FROM turns");
    while (turns.executeStep()) {
      const char* at = turns.getColumn(1).getText();
      std::string& seen = latest[turns.getColumn(0).getInt64()];
      if (seen < at) seen = at;  // stored times compare as text, as MAX does
    }
  }
  std::vector<KnownPlayer> players;
  {
    SQLite::Statement query(db, "SELECT id, name FROM players");
    while (query.executeStep()) {
      const std::int64_t id = query.getColumn(0).getInt64();
      const auto found = latest.find(id);
      players.push_back({id, query.getColumn(1).getString(), found == latest.end() ? "" : found->second});
    }
  }
  // Latest first, those who never played (empty) after everyone else, equals by name.
  std::sort(players.begin(), players.end(), [](const KnownPlayer& a, const KnownPlayer& b) {
    if (a.last_played != b.last_played) return a.last_played > b.last_played;
    return _nocase_less(a.name, b.name);
  });
  return players;
}

void rename_player(SQLite::Database& db, std::int64_t id, std::string_view name) {
  const std::string cleaned = _required_name(name);
  const std::string key = normalize(cleaned);
  Write write(db);
  SQLite::Statement update(db, "UPDATE players SET name = ?, key = ? WHERE id = ?");
  update.bind(1, cleaned);
  update.bind(2, key);
  update.bind(3, id);
  update.exec();
  write.commit();
}

void merge_players(SQLite::Database& db, std::int64_t source, std::int64_t target) {
  if (source == target) return;
  // The shared seats go first, so the target never sits twice at one table.
  static constexpr const char* STEPS[] = {
      ("DELETE FROM game_players WHERE player_id = ?1 "
       "AND game_id IN (SELECT game_id FROM game_players WHERE player_id = ?2)"),
      "UPDATE game_players SET player_id = ?2 WHERE player_id = ?1",
      "UPDATE turns SET player_id = ?2 WHERE player_id = ?1",
      "UPDATE games SET winner_id = ?2 WHERE winner_id = ?1",
      "DELETE FROM players WHERE id = ?1",
  };
  Write write(db);
  for (const char* sql : STEPS) {
    SQLite::Statement step(db, sql);
    step.bind(1, source);
    if (step.getBindParameterCount() > 1) step.bind(2, target);
    step.exec();
  }
  write.commit();
}

}  // namespace storage
