/*
 * Drives and inspects the server for end-to-end tests: start_game and post_turns send form posts
 * through HttpClient and expect 302 redirects. player_on_turn and proc_status_kb pull one value
 * out of page HTML or /proc text. stored_turns and stored_rows read the SQLite file directly, to
 * compare with what HTTP showed.
 */
#include "game_steps.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

std::string start_game(const HttpClient& http, const std::vector<std::string>& names,
                       std::optional<std::int64_t> target) {
  FormFields fields;
  // Each seat is a separate "player" field, in the order given.
  for (const auto& name : names) fields.emplace_back("player", name);
  if (target) fields.emplace_back("final_score", std::to_string(*target));
  const Response started = http.post_form("/game", fields);
  const std::string entry = started.header("Location");
  if (started.status != 302 || !entry.starts_with("/game/"))
    throw std::runtime_error("starting a game failed: " + started.describe());
  return entry;
}

void post_turns(const HttpClient& http, const std::string& entry, const std::vector<std::int64_t>& values) {
  for (const std::int64_t value : values) {
    const Response r = http.post_form(entry + "/turn", {{"value", std::to_string(value)}});
    // ASSERT_EQ returns only from this function; the calling test goes on unless it checks for a
    // fatal failure.
    ASSERT_EQ(r.status, 302) << "turn " << value << ": " << r.describe();
    ASSERT_EQ(r.header("Location"), entry) << "turn " << value << ": " << r.describe();
  }
}

// "/game/42" gives 42; std::stoll throws when no number follows the last slash.
std::int64_t game_id_of(const std::string& entry) { return std::stoll(entry.substr(entry.rfind('/') + 1)); }

std::string player_on_turn(const std::string& html) {
  const std::string before = "Na tahu <strong>";
  const auto at = html.find(before);
  if (at == std::string::npos) return {};
  const auto start = at + before.size();
  // With no closing "</strong>" the length is npos minus start, so the rest of the page is
  // returned.
  return html.substr(start, html.find("</strong>", start) - start);
}

long proc_status_kb(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return -1;
}

std::ostream& operator<<(std::ostream& out, const StoredTurn& turn) {
  // Prints like "{A, round 2, 60}", with ", wipe" added before the brace for a reset turn.
  return out << "{" << turn.player << ", round " << turn.round << ", " << turn.value << (turn.reset ? ", wipe}" : "}");
}

std::vector<StoredTurn> stored_turns(SQLite::Database& db, std::int64_t game) {
  SQLite::Statement q(db,
                      "SELECT p.name, t.round, t.value, t.reset FROM turns t JOIN players p ON p.id = t.player_id "
                      "WHERE t.game_id = ? ORDER BY t.id");
  q.bind(1, game);
  std::vector<StoredTurn> turns;
  while (q.executeStep())
    turns.push_back({q.getColumn(0).getString(), q.getColumn(1).getInt64(), q.getColumn(2).getInt64(),
                     q.getColumn(3).getInt() != 0});
  return turns;
}

std::string stored_rows(SQLite::Database& db) {
  std::string rows;
  for (const char* table : {"players", "games", "game_players", "turns"}) {
    // Ordering by rowid keeps the text stable, so two snapshots of unchanged tables compare equal.
    SQLite::Statement q(db, std::string("SELECT * FROM ") + table + " ORDER BY rowid");
    while (q.executeStep()) {
      rows += table;
      for (int i = 0; i < q.getColumnCount(); ++i) rows += "|" + q.getColumn(i).getString();
      rows += "\n";
    }
  }
  return rows;
}
