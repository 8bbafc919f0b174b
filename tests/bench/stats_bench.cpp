// Times the statistics over a database file, for scripts/bench-hall.
//   stats_bench init PATH          creates the file with velmo's schema
//   stats_bench time PATH REPEATS  prints lines "label t1 t2 ..." in milliseconds: a bare
//                                  scan of the turns, the start page's players and the statistics
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

#include <SQLiteCpp/Statement.h>

#include "stats.h"
#include "storage.h"

namespace {

double _cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Prints two lines: the wall-clock times of the runs, then their processor times,
// which say more on a machine that other work keeps busy.
void _time(const std::string& label, int repeats, const std::function<void()>& run) {
  std::string wall = label, cpu = label + "(cpu)";
  for (int i = 0; i < repeats; ++i) {
    const auto began = std::chrono::steady_clock::now();
    const double cpu_began = _cpu_ms();
    run();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - began;
    wall += ' ' + std::to_string(took.count());
    cpu += ' ' + std::to_string(_cpu_ms() - cpu_began);
  }
  std::cout << wall << '\n' << cpu << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 2 ? argv[1] : "";
  if (command == "init") {
    storage::connect(argv[2]);
    return 0;
  }
  if (command != "time") {
    std::cerr << "usage: stats_bench init PATH | stats_bench time PATH [REPEATS]\n";
    return 2;
  }
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
  auto db = storage::connect(argv[2]);
  std::size_t rows = 0;
  // The anchor of the pages' rows: every turn read once, the four columns the statistics need.
  _time("scan", repeats, [&] {
    SQLite::Statement turns(db, "SELECT game_id, player_id, value, reset FROM turns");
    while (turns.executeStep())
      for (int column = 0; column < 4; ++column) rows += turns.getColumn(column).getInt64() != 0;
  });
  _time("known_players", repeats, [&] { rows += storage::known_players(db).size(); });
  _time("records", repeats, [&] { rows += stats::records(db).best_turn.has_value(); });
  _time("careers", repeats, [&] { rows += stats::careers(db).size(); });
  _time("overview", repeats, [&] { rows += stats::overview(db).careers.size(); });
  return rows > 0 ? 0 : 1;
}
