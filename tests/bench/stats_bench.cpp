// Times the statistics over a database file, for scripts/bench-hall.
//   stats_bench init PATH          creates the file with velmo's schema
//   stats_bench time PATH REPEATS  prints "records t1 t2 ..." and "careers t1 t2 ..." in ms
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

#include "stats.h"
#include "storage.h"

namespace {

void _time(const char* label, int repeats, const std::function<void()>& run) {
  std::cout << label;
  for (int i = 0; i < repeats; ++i) {
    auto began = std::chrono::steady_clock::now();
    run();
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - began;
    std::cout << ' ' << took.count();
  }
  std::cout << '\n';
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
  _time("records", repeats, [&] { rows += stats::records(db).best_turn.has_value(); });
  _time("careers", repeats, [&] { rows += stats::careers(db).size(); });
  _time("both", repeats, [&] { rows += stats::records(db).fastest.has_value() + stats::careers(db).size(); });
  return rows > 0 ? 0 : 1;
}
