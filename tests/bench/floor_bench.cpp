// The floor under a page's cost, for scripts/bench: only the work that every
// request must do, in a loop on one thread, with bare SQLite calls. Each round
// opens a connection, turns foreign keys on, reads the schema stamp and writes
// it back in a transaction of its own whose commit is not flushed, reads one
// game's row, seats and turns (every column of every row), and closes.
//
// The stamp's transaction is committed the way the file's journal allows:
//   journal  a rollback journal kept in memory, no flush (what velmo does)
//   wal      the write-ahead log, synchronous=NORMAL, one connection kept open
//            all along so that closing the others never checkpoints or deletes
//            the log (switches the file to write-ahead logging: give a copy)
//
//   floor_bench PATH GAME SECONDS journal|wal
// prints "floor ROUNDS SECONDS CPU_SECONDS" (CPU_SECONDS: the processor time used).
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace {

double _cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Steps through every row, touching each column as a page would.
std::int64_t _read_all(SQLite::Database& db, const char* sql, std::int64_t game) {
  SQLite::Statement query(db, sql);
  query.bind(1, game);
  std::int64_t seen = 0;
  while (query.executeStep())
    for (int column = 0; column < query.getColumnCount(); ++column) seen += query.getColumn(column).getBytes();
  return seen;
}

std::int64_t _request(const std::string& path, std::int64_t game, bool wal) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
  db.setBusyTimeout(5000);
  db.exec("PRAGMA foreign_keys = ON");
  const int version = db.execAndGet("PRAGMA user_version").getInt();
  db.exec(wal ? "PRAGMA synchronous = NORMAL" : "PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF");
  db.exec("BEGIN IMMEDIATE");
  db.exec("PRAGMA user_version = " + std::to_string(version));
  db.exec("COMMIT");
  std::int64_t seen =
      _read_all(db, "SELECT id, final_score, status, winner_id, started_at, finished_at FROM games WHERE id = ?", game);
  seen += _read_all(db,
                    "SELECT p.id, p.name FROM game_players s JOIN players p ON p.id = s.player_id "
                    "WHERE s.game_id = ? ORDER BY s.seat",
                    game);
  seen += _read_all(db,
                    "SELECT p.name, t.round, t.value, t.reset, t.at FROM turns t "
                    "JOIN players p ON p.id = t.player_id WHERE t.game_id = ? ORDER BY t.id",
                    game);
  return seen;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 5 ? argv[4] : "";
  if (mode != "journal" && mode != "wal") {
    std::cerr << "usage: floor_bench PATH GAME SECONDS journal|wal\n";
    return 2;
  }
  const std::string path = argv[1];
  const std::int64_t game = std::atoll(argv[2]);
  const std::chrono::duration<double> length(std::atof(argv[3]));
  std::optional<SQLite::Database> keeper;  // holds the log open between rounds
  if (mode == "wal") {
    keeper.emplace(path, SQLite::OPEN_READWRITE);
    const std::string journal = keeper->execAndGet("PRAGMA journal_mode = WAL").getString();
    keeper->exec("SELECT count(*) FROM games");  // the keeper maps the log's index
    if (journal != "wal") {
      std::cerr << "floor_bench: the file stays in journal mode " << journal << '\n';
      return 1;
    }
  }
  std::int64_t rounds = 0, seen = 0;
  const double cpu_began = _cpu_seconds();
  const auto began = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - began < length) {
    seen += _request(path, game, mode == "wal");
    ++rounds;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  if (seen == 0) std::cerr << "floor_bench: game " << game << " has nothing to read\n";
  std::cout << "floor " << rounds << ' ' << took.count() << ' ' << _cpu_seconds() - cpu_began << '\n';
}
