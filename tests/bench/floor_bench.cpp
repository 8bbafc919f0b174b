// The floor under a page's cost, for scripts/bench: only the work that every
// request must do, in a loop on one thread over the database the benchmark
// made. Each round opens a connection the store's way (foreign keys on, the
// schema stamp read and written), reads one game's row, seats and turns with
// bare statements, and closes the connection.
//   floor_bench PATH GAME SECONDS   prints "floor ROUNDS SECONDS"
#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "storage.h"

namespace {

// Steps through every row, touching each column as a page would.
std::int64_t _read_all(SQLite::Database& db, const char* sql, std::int64_t game) {
  SQLite::Statement query(db, sql);
  query.bind(1, game);
  std::int64_t seen = 0;
  while (query.executeStep())
    for (int column = 0; column < query.getColumnCount(); ++column) seen += query.getColumn(column).getBytes();
  return seen;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: floor_bench PATH GAME SECONDS\n";
    return 2;
  }
  const std::string path = argv[1];
  const std::int64_t game = std::atoll(argv[2]);
  const std::chrono::duration<double> length(std::atof(argv[3]));
  std::int64_t rounds = 0, seen = 0;
  const auto began = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - began < length) {
    SQLite::Database db = storage::connect(path);
    seen += _read_all(db, "SELECT id, final_score, status, winner_id, started_at, finished_at FROM games WHERE id = ?", game);
    seen += _read_all(db,
                      "SELECT p.id, p.name FROM game_players s JOIN players p ON p.id = s.player_id "
                      "WHERE s.game_id = ? ORDER BY s.seat",
                      game);
    seen += _read_all(db,
                      "SELECT p.name, t.round, t.value, t.reset, t.at FROM turns t "
                      "JOIN players p ON p.id = t.player_id WHERE t.game_id = ? ORDER BY t.id",
                      game);
    ++rounds;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  if (seen == 0) std::cerr << "floor_bench: game " << game << " has nothing to read\n";
  std::cout << "floor " << rounds << ' ' << took.count() << '\n';
}
