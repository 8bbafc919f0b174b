// The database file replaced, truncated or deleted under the running server
// while phones post turns and boards poll: the server never dies and answers
// every request, and it goes on with the file now at the path. A downloaded
// backup moved into place again and again keeps every turn that was answered
// after the last move, on top of what the backup held.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game_steps.h"
#include "http_client.h"
#include "server_process.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::vector<std::string> NAMES = {"Eva", "Adam", "Bára"};
constexpr std::int64_t NEVER = 1'000'000'000'000;  // a target nobody reaches

struct Post {
  std::int64_t value;
  int file;  // how many replacements were done when it was sent
  int status;
};

// Two phones post turns of unique values and two boards poll the panel of one
// game until stopped; every answer is kept.
class Table {
 public:
  Table(const HttpClient& http, std::string entry, const std::atomic<int>& file) : http_(http), entry_(std::move(entry)) {
    for (int phone = 0; phone < 2; ++phone) {
      threads_.emplace_back([this, &file] {
        while (!stop_) {
          const std::int64_t value = next_value_++;
          const int sent_to = file;
          const Response r = http_.post_form(entry_ + "/turn", {{"value", std::to_string(value)}});
          const std::lock_guard lock(mutex_);
          posts_.push_back({value, sent_to, r.status});
        }
      });
    }
    for (int board = 0; board < 2; ++board) {
      threads_.emplace_back([this] {
        while (!stop_) {
          const int status = http_.get("/board/" + std::to_string(game_id_of(entry_)) + "/panel").status;
          const std::lock_guard lock(mutex_);
          polls_.push_back(status);
        }
      });
    }
  }
  ~Table() { stop(); }

  void stop() {
    stop_ = true;
    for (auto& thread : threads_)
      if (thread.joinable()) thread.join();
  }

  const std::vector<Post>& posts() const { return posts_; }
  const std::vector<int>& polls() const { return polls_; }

 private:
  const HttpClient& http_;
  const std::string entry_;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> next_value_{1000};
  std::mutex mutex_;
  std::vector<Post> posts_;
  std::vector<int> polls_;
  std::vector<std::thread> threads_;
};

void _write(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

// Every request was answered: a dead or failing server leaves status 0.
void _expect_all_answered(const Table& table, const std::vector<int>& post_statuses, const std::vector<int>& poll_statuses) {
  for (const Post& post : table.posts())
    EXPECT_NE(std::find(post_statuses.begin(), post_statuses.end(), post.status), post_statuses.end())
        << "post of " << post.value << " answered " << post.status;
  for (const int status : table.polls())
    EXPECT_NE(std::find(poll_statuses.begin(), poll_statuses.end(), status), poll_statuses.end()) << "poll answered " << status;
}

TEST(ReplacedFile, BackupMovedIntoPlaceKeepsEveryTurnAnsweredAfterTheMove) {
  if (under_wine())
    GTEST_SKIP() << "not for Windows: it refuses to replace a file that a program holds open, and under Wine the "
                    "move happens behind its back, where its files have no identity to tell old from new";
  ServerProcess server({.env = {{"VELMO_HOST", "127.0.0.1"}}});
  const HttpClient http = server.client();
  const std::string entry = start_game(http, NAMES, NEVER);
  ASSERT_NO_FATAL_FAILURE(post_turns(http, entry, {10, 20, 30, 40}));
  const Response download = http.get("/export");
  ASSERT_EQ(download.status, 200) << download.describe();
  const fs::path backup = server.folder() / "backup.db";
  _write(backup, download.body);

  std::atomic<int> replaced{0};
  std::mt19937 random(20260812);
  Table table(http, entry, replaced);
  for (int move = 0; move < 15; ++move) {
    std::this_thread::sleep_for(milliseconds(std::uniform_int_distribution<int>(50, 250)(random)));
    fs::copy_file(backup, server.folder() / "placed.db", fs::copy_options::overwrite_existing);
    fs::rename(server.folder() / "placed.db", server.db_path());
    ++replaced;
  }
  std::this_thread::sleep_for(milliseconds(1000));
  table.stop();
  ASSERT_TRUE(server.running()) << server.err();
  // A request caught by the move is carried out again on the file now there.
  _expect_all_answered(table, {302}, {200});

  SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
  const auto turns = stored_turns(db, game_id_of(entry));
  ASSERT_GE(turns.size(), 4u);
  std::vector<std::int64_t> values;
  for (const auto& turn : turns) values.push_back(turn.value);
  EXPECT_EQ(std::vector<std::int64_t>(values.begin(), values.begin() + 4), (std::vector<std::int64_t>{10, 20, 30, 40}));
  int after_last_move = 0;
  for (const Post& post : table.posts()) {
    if (post.file != replaced) continue;
    ++after_last_move;
    EXPECT_EQ(post.status, 302) << "post of " << post.value << " after the last move";
    if (post.status == 302) {
      EXPECT_NE(std::find(values.begin(), values.end(), post.value), values.end()) << "answered turn " << post.value << " is lost";
    }
  }
  EXPECT_GT(after_last_move, 0);
}

// Truncated or deleted under load the server stays up and answers; done while
// nobody is playing, it goes on with a new, empty file at the path.
TEST(ReplacedFile, TruncatedOrDeletedFileNeverStopsTheServer) {
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> ways = {
      {"truncated", [](const fs::path& file) { fs::resize_file(file, 0); }},
      {"deleted", [](const fs::path& file) { fs::remove(file); }},
  };
  for (const auto& [name, change] : ways) {
    SCOPED_TRACE(name);
    ServerProcess server({.env = {{"VELMO_HOST", "127.0.0.1"}}});
    const HttpClient http = server.client();
    const std::string entry = start_game(http, NAMES, NEVER);
    {
      std::atomic<int> changed{0};
      Table table(http, entry, changed);
      for (int time = 0; time < 5; ++time) {
        std::this_thread::sleep_for(milliseconds(150));
        if (fs::exists(server.db_path())) change(server.db_path());
      }
      std::this_thread::sleep_for(milliseconds(300));
      table.stop();
      ASSERT_TRUE(server.running()) << server.err();
      // The game may be gone with its file (404), and a page may meet a file cut short (500).
      _expect_all_answered(table, {302, 404, 500}, {200, 404, 500});
    }

    change(server.db_path());
    EXPECT_EQ(http.get("/").status, 200);
    EXPECT_EQ(http.get(entry).status, 404) << "the game went with its file";
    const std::string fresh = start_game(http, NAMES, NEVER);
    EXPECT_EQ(http.post_form(fresh + "/turn", {{"value", "50"}}).status, 302);
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    EXPECT_EQ(stored_turns(db, game_id_of(fresh)).size(), 1u);
  }
}

}  // namespace
