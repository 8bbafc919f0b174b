// Steps that several end-to-end tests take against a running server: starting
// a game over HTTP, entering its turns and reading back what its pages show. Plain functions over
// HttpClient, so as safe across threads as the client itself.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "http_client.h"

// The entry page path "/game/{id}" of a game started with these seats and
// target (none sent: the server's default); throws with the server's answer
// when the start is refused.
std::string start_game(const HttpClient& http, const std::vector<std::string>& names,
                       std::optional<std::int64_t> target = std::nullopt);
// Enters the values as turns of the game at the entry page path `entry`, one
// after the other, as a phone whose page is always current would; a value not
// answered with the redirect back to `entry` fails the test and stops there.
void post_turns(const HttpClient& http, const std::string& entry, const std::vector<std::int64_t>& values);
// The game id at the end of an entry page path.
std::int64_t game_id_of(const std::string& entry);
// The name after "Na tahu" on an entry page or a board panel; empty when the
// page names nobody on turn.
std::string player_on_turn(const std::string& html);
// A field of /proc/{pid}/status in kB, such as "VmRSS" or "VmHWM"; -1 when absent.
long proc_status_kb(int pid, const std::string& field);

// One turn as the database file holds it.
struct StoredTurn {
  std::string player;
  std::int64_t round = 0;
  std::int64_t value = 0;
  bool reset = false;
  bool operator==(const StoredTurn&) const = default;
};
std::ostream& operator<<(std::ostream& out, const StoredTurn& turn);

// A game's turns in entry order, read straight from the file.
std::vector<StoredTurn> stored_turns(SQLite::Database& db, std::int64_t game);

// Every row of the four tables as text, to see that a refused request changed nothing.
std::string stored_rows(SQLite::Database& db);
