// A crowded evening: 64 boards refresh their panel over kept-alive connections
// while one phone scores a turn every 100 ms, for 3 seconds in the suite (30
// when scripts/bench runs it with VELMO_EVENING_SECONDS=30). Each board asks
// again 100 ms after its previous answer came, so the server is offered up to
// 640 panel reads a second, fewer when answers are slow.
// No answer may be a 5xx, no lock may surface as an error, and every turn
// post is answered with its redirect and stored. The write-ahead log beside
// the file, which every request appends to, stays short all along: its
// checkpoints start it over.
//
// The latencies of the turn posts and the server's peak memory are recorded as
// the test's properties (in gtest's XML or JSON report), for the benchmark to
// read; the only bound asserted is a generous one.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "game_steps.h"
#include "http_client.h"
#include "server_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int BOARDS = 64;
constexpr auto SUITE_RUN_TIME = std::chrono::seconds(3);
constexpr auto BOARD_INTERVAL = milliseconds(100);
constexpr auto POST_INTERVAL = milliseconds(100);
constexpr auto POST_BOUND = milliseconds(5000);
// SQLite checkpoints the log at 1000 pages of 4 KiB; a log that never started
// over would pass this within seconds (a page per request).
constexpr std::uintmax_t LOG_BOUND = 16u << 20;

struct BoardTally {
  long answers = 0;
  long server_errors = 0;  // 5xx
  long other = 0;          // anything but 200 and 5xx, a closed connection included
};

// Polls the panel until `until`, reconnecting whenever the server closed the connection.
BoardTally _board(int port, const std::string& panel, Clock::time_point until) {
  BoardTally tally;
  std::optional<HttpConnection> connection;
  for (; Clock::now() < until; std::this_thread::sleep_for(BOARD_INTERVAL)) {
    if (!connection || !connection->open()) connection.emplace(port);
    const Response r = connection->get(panel);
    ++tally.answers;
    if (r.status >= 500) ++tally.server_errors;
    else if (r.status != 200) ++tally.other;
  }
  return tally;
}

// The benchmark's evening is longer than the suite's: its figures need the time, the checks do not.
std::chrono::seconds _run_time() {
  const char* asked = std::getenv("VELMO_EVENING_SECONDS");
  return asked == nullptr ? SUITE_RUN_TIME : std::chrono::seconds(std::stoi(asked));
}

long _percentile(std::vector<long> sorted, double p) {
  std::sort(sorted.begin(), sorted.end());
  return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
}

TEST(CrowdedEvening, BoardsAndPhoneAreAllServedWithoutLockErrors) {
  ServerProcess server({.env = {{"VELMO_HOST", "127.0.0.1"}}});
  const HttpClient http = server.client();
  const std::vector<std::string> names = {"Eva", "Adam", "Bara", "Cyril", "Dana", "Emil"};
  const std::string entry = start_game(http, names, 1'000'000'000);
  const std::string panel = "/board/" + std::to_string(game_id_of(entry)) + "/panel";
  ASSERT_EQ(http.get(panel).status, 200);

  const auto run_time = _run_time();
  const auto until = Clock::now() + run_time;
  std::vector<BoardTally> tallies(BOARDS);
  std::vector<std::thread> boards;
  for (int i = 0; i < BOARDS; ++i)
    boards.emplace_back([&, i] { tallies[i] = _board(server.port(), panel, until); });

  // The log's length, looked at every 50 ms while the evening lasts.
  std::atomic<std::uintmax_t> longest_log{0};
  std::thread watch([&] {
    const std::filesystem::path log = server.db_path().string() + "-wal";
    while (Clock::now() < until) {
      std::error_code missing;
      const std::uintmax_t length = std::filesystem::file_size(log, missing);
      if (!missing && length > longest_log) longest_log = length;
      std::this_thread::sleep_for(milliseconds(50));
    }
  });

  std::mt19937 random(7);
  std::vector<long> latencies_ms;
  std::vector<std::string> refused;  // descriptions of posts not answered with the redirect
  for (auto next = Clock::now(); next < until; std::this_thread::sleep_until(next)) {
    next = std::max(next + POST_INTERVAL, Clock::now());
    const auto sent = Clock::now();
    const Response r = http.post_form(entry + "/turn", {{"value", std::to_string(50 * (random() % 21))}});
    latencies_ms.push_back(std::chrono::duration_cast<milliseconds>(Clock::now() - sent).count());
    if (r.status != 302 || r.header("Location") != entry) refused.push_back(r.describe());
  }
  for (auto& board : boards) board.join();
  watch.join();
  const long peak_kb = proc_status_kb(server.pid(), "VmHWM");

  BoardTally all;
  for (const auto& t : tallies) {
    all.answers += t.answers;
    all.server_errors += t.server_errors;
    all.other += t.other;
  }
  EXPECT_EQ(all.server_errors, 0);
  EXPECT_EQ(all.other, 0);
  EXPECT_TRUE(refused.empty()) << refused.size() << " posts refused, the first: " << refused.front();
  EXPECT_LE(_percentile(latencies_ms, 1.0), POST_BOUND.count());
  EXPECT_LE(longest_log, LOG_BOUND) << "the log grew without starting over";
  const std::string err = server.err();
  EXPECT_EQ(err.find("locked"), std::string::npos) << err.substr(0, 2000);
  EXPECT_EQ(err.find("busy"), std::string::npos) << err.substr(0, 2000);

  SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM turns").getInt64(),
            static_cast<std::int64_t>(latencies_ms.size() - refused.size()));

  // Plain figures for whoever reads the report; the benchmark makes its row of them.
  const std::pair<const char*, long> figures[] = {
      {"boards", BOARDS},
      {"post_interval_ms", POST_INTERVAL.count()},
      {"seconds", static_cast<long>(run_time.count())},
      {"vmhwm_kb", peak_kb},
      {"panel_answers", all.answers},
      {"turn_posts", static_cast<long>(latencies_ms.size())},
      {"post_p50_ms", _percentile(latencies_ms, 0.5)},
      {"post_p90_ms", _percentile(latencies_ms, 0.9)},
      {"post_p99_ms", _percentile(latencies_ms, 0.99)},
      {"post_max_ms", _percentile(latencies_ms, 1.0)},
      {"log_max_kb", static_cast<long>(longest_log / 1024)},
  };
  for (const auto& [name, value] : figures) RecordProperty(name, std::to_string(value));
}

}  // namespace
