// The server killed outright (SIGKILL) at random moments while a phone scores
// one game and a board reads it. After every restart on the same file: each
// turn whose post was answered with its redirect is stored, the file is
// sound, the turns follow the seats, and the game resumes with the right
// player on turn. The one post in flight at the kill may or may not be
// stored, but whole or not at all.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game_steps.h"
#include "http_client.h"
#include "server_process.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::vector<std::string> NAMES = {"Eva", "Adam", "Bara"};
constexpr int WANTED_POSTS = 400;
constexpr int WANTED_KILLS = 12;
constexpr auto TIME_LIMIT = std::chrono::seconds(90);

struct Post {
  std::int64_t value;
  bool answered;  // a 302 back to the entry page came
};

// Every seventh post is a zero, never two in a row, so an unanswered post can
// always be told apart from the answered one after it. The others are unique.
std::int64_t _value(int n) { return n % 7 == 3 ? 0 : n + 1; }

// The file as a restarted server leaves it, checked against every post made so far.
void _check(const std::string& file, std::int64_t game, const std::vector<Post>& posts) {
  SQLite::Database db(file, SQLite::OPEN_READWRITE);
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
  EXPECT_FALSE(SQLite::Statement(db, "PRAGMA foreign_key_check").executeStep());
  const auto turns = stored_turns(db, game);

  // Seat order, rounds and wipes follow from the log alone.
  std::vector<int> zeros(NAMES.size(), 0);
  for (std::size_t k = 0; k < turns.size(); ++k) {
    SCOPED_TRACE("turn " + std::to_string(k));
    const std::size_t seat = k % NAMES.size();
    EXPECT_EQ(turns[k].player, NAMES[seat]);
    EXPECT_EQ(turns[k].round, static_cast<std::int64_t>(k / NAMES.size() + 1));
    zeros[seat] = turns[k].value == 0 ? zeros[seat] + 1 : 0;
    EXPECT_EQ(turns[k].reset, zeros[seat] == 3);
    if (zeros[seat] == 3) zeros[seat] = 0;
  }

  // The stored values are the posted ones in order, missing only unanswered posts.
  std::size_t j = 0;
  for (std::size_t i = 0; i < posts.size(); ++i) {
    if (j < turns.size() && turns[j].value == posts[i].value) ++j;
    else EXPECT_FALSE(posts[i].answered) << "answered post " << i << " (value " << posts[i].value << ") is lost";
  }
  EXPECT_EQ(j, turns.size()) << "a stored turn that nobody posted";
}

TEST(KilledServer, KeepsEveryAnsweredTurnAndResumesInSeatOrder) {
  TempDir dir;
  const std::string file = (dir / "velmo.db").string();
  const ServerOptions options{.env = {{"VELMO_DB", file}, {"VELMO_HOST", "127.0.0.1"}}};
  std::mt19937 random(20260812);
  std::vector<Post> posts;
  std::string entry;
  int kills = 0;
  const auto give_up = Clock::now() + TIME_LIMIT;

  while (true) {
    ServerProcess server(options);
    const HttpClient http = server.client();
    if (entry.empty()) entry = start_game(http, NAMES, 1'000'000'000'000);
    const std::int64_t game = game_id_of(entry);

    // The restarted server shows the stored game: the next seat is on turn.
    const Response page = http.get(entry);
    ASSERT_EQ(page.status, 200) << page.describe();
    {
      SCOPED_TRACE("after kill " + std::to_string(kills));
      _check(file, game, posts);
      SQLite::Database db(file, SQLite::OPEN_READONLY);
      const auto stored = stored_turns(db, game).size();
      EXPECT_EQ(player_on_turn(page.body), NAMES[stored % NAMES.size()]);
    }
    if (::testing::Test::HasFailure()) return;
    const bool enough = static_cast<int>(posts.size()) >= WANTED_POSTS && kills >= WANTED_KILLS;
    if (enough || Clock::now() > give_up) break;

    // The phone posts one turn after the other until a post goes unanswered;
    // a board reads the panel meanwhile, so the kill also meets readers.
    std::atomic<bool> stop{false};
    std::thread phone([&] {
      while (!stop) {
        const auto value = _value(static_cast<int>(posts.size()));
        Response r;
        try {
          r = http.post_form(entry + "/turn", {{"value", std::to_string(value)}});
        } catch (const std::system_error&) {
          return;  // refused: nothing was sent
        }
        const bool answered = r.status == 302 && r.header("Location") == entry;
        posts.push_back({value, answered});
        EXPECT_TRUE(answered || r.status == 0) << r.describe();
        if (!answered) return;
      }
    });
    std::thread board([&] {
      while (!stop) {
        try {
          http.get("/board/" + std::to_string(game) + "/panel");
        } catch (const std::system_error&) {
          return;
        }
      }
    });
    std::this_thread::sleep_for(milliseconds(std::uniform_int_distribution<int>(50, 1500)(random)));
    server.kill();
    ++kills;
    stop = true;
    phone.join();
    board.join();
  }
  EXPECT_GE(kills, 3);
  std::cout << "crash: " << posts.size() << " posts over " << kills << " kills\n";
}

}  // namespace
