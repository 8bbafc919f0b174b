// Times the statistics over a database file, for scripts/bench-hall.
//   stats_bench fill PATH GAMES    plays GAMES finished games into a new file through the
//                                  store and the rules, as the pages do; prints the turns stored
//   stats_bench time PATH REPEATS  prints lines "label t1 t2 ..." in milliseconds: a bare
//                                  scan of the turns, the start page's players and the statistics
//   stats_bench player PATH        prints the milliseconds of opening the file and reading the
//                                  first player's page once: eight of these processes at once
//                                  are the anchor of eight simultaneous GET /player/1
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "core.h"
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

// 2 to 6 of 40 players at each table, a target of 10000 (5000 at one table in
// four), a quarter of the turns zeros and the others 50 to 750, entered 10 to
// 60 s apart, and 1 to 30 hours between games. The same games every time.
std::int64_t _fill(const std::string& path, int games) {
  auto db = storage::connect(path);
  std::mt19937 rng(20260812);
  const auto below = [&rng](unsigned n) { return static_cast<std::int64_t>(rng() % n); };
  std::vector<std::string> players;
  for (int n = 1; n <= 40; ++n) players.push_back("Hráč " + std::to_string(n));
  using namespace std::chrono;
  core::LocalTime clock = local_days{year{2021} / 1 / 1} + hours{18};
  std::int64_t stored = 0;
  for (int g = 0; g < games; ++g) {
    std::vector<std::string> seated = players;
    std::shuffle(seated.begin(), seated.end(), rng);
    seated.resize(static_cast<std::size_t>(2 + below(5)));
    const std::int64_t target = below(4) == 0 ? 5000 : core::FINAL_SCORE;
    const std::int64_t id = storage::create_game(db, seated, target);
    core::Game game(seated, target);
    while (!game.finished()) {
      core::TurnResult result = game.add_score(below(4) == 0 ? 0 : 50 * (1 + below(15)));
      clock += seconds{10 + below(51)};
      result.turn.at = clock;
      storage::add_turn(db, id, result.turn, result.winner);
      ++stored;
    }
    clock += hours{1 + below(30)};
  }
  return stored;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 2 ? argv[1] : "";
  if (command == "init") {
    storage::connect(argv[2]);
    return 0;
  }
  if (command == "fill" && argc > 3) {
    std::cout << _fill(argv[2], std::atoi(argv[3])) << '\n';
    return 0;
  }
  if (command == "player") {
    const auto began = std::chrono::steady_clock::now();
    auto db = storage::connect(argv[2]);
    bool found = true;
    try {
      stats::player(db, 1);
    } catch (const storage::NotFound&) {
      found = false;
    }
    std::cout << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count() << '\n';
    return found ? 0 : 1;
  }
  if (command != "time") {
    std::cerr << "usage: stats_bench init PATH | stats_bench fill PATH GAMES | stats_bench time PATH [REPEATS]"
                 " | stats_bench player PATH\n";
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
  // One player's page: the turns of the games they sat in, about a tenth of all.
  _time("player", repeats, [&] { rows += stats::player(db, 1).rivals.size(); });
  return rows > 0 ? 0 : 1;
}
