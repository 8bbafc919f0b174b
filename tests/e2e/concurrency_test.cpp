// Two phones scoring one game at the same moment: every turn still goes to the
// next seat in order, none is skipped and none is given twice. Starts at the
// same moment make one game of one table, and one player of one new name.
// Another program reading the file (a database browser left open, a backup
// being copied) holds up no page and no turn.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <array>
#include <barrier>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game_steps.h"
#include "http_client.h"
#include "server_process.h"

namespace {

TEST(SimultaneousTurns, AreStoredOneAfterTheOtherInSeatOrder) {
  constexpr int ROUNDS = 100;
  const std::vector<std::string> names = {"Eva", "Adam", "Bára"};
  ServerProcess server({.env = {{"VELMO_HOST", "127.0.0.1"}}});
  const HttpClient http = server.client();
  const std::string entry = start_game(http, names);

  // Each round both clients wait at the barrier and then post at once.
  std::barrier ready(2);
  std::array<std::vector<int>, 2> statuses;
  std::array<std::vector<std::string>, 2> locations;
  auto phone = [&](int which) {
    for (int round = 0; round < ROUNDS; ++round) {
      ready.arrive_and_wait();
      const auto r = http.post_form(entry + "/turn", {{"value", std::to_string(10 + which)}});
      statuses[which].push_back(r.status);
      locations[which].push_back(r.header("Location"));
    }
  };
  std::thread first(phone, 0);
  std::thread second(phone, 1);
  first.join();
  second.join();

  for (int which : {0, 1}) {
    for (int round = 0; round < ROUNDS; ++round) {
      EXPECT_EQ(statuses[which][round], 302) << "client " << which << ", post " << round;
      EXPECT_EQ(locations[which][round], entry) << "client " << which << ", post " << round;
    }
  }

  SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
  const auto turns = stored_turns(db, game_id_of(entry));
  std::array<int, 2> by_client{0, 0};
  for (std::size_t k = 0; k < turns.size(); ++k) {
    SCOPED_TRACE("turn " + std::to_string(k));
    EXPECT_EQ(turns[k].player, names[k % names.size()]);
    EXPECT_EQ(turns[k].round, static_cast<std::int64_t>(k / names.size() + 1));
    EXPECT_FALSE(turns[k].reset);
    const auto value = turns[k].value;
    ASSERT_TRUE(value == 10 || value == 11) << value;
    ++by_client[value - 10];
  }
  EXPECT_EQ(turns.size(), 2u * ROUNDS);
  EXPECT_EQ(by_client[0], ROUNDS);
  EXPECT_EQ(by_client[1], ROUNDS);
}

// The number of rows of a query on the server's file.
std::int64_t _count(const ServerProcess& server, const std::string& sql, const std::string& bound) {
  SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
  SQLite::Statement query(db, sql);
  query.bind(1, bound);
  query.executeStep();
  return query.getColumn(0).getInt64();
}

// Runs `post(which)` on `phones` threads that start together, `rounds` times over.
template <typename Post>
void _at_once(int phones, int rounds, Post post) {
  std::barrier ready(phones);
  std::vector<std::thread> threads;
  for (int which = 0; which < phones; ++which)
    threads.emplace_back([&, which] {
      for (int round = 0; round < rounds; ++round) {
        ready.arrive_and_wait();
        post(which, round);
        ready.arrive_and_wait();
      }
    });
  for (auto& thread : threads) thread.join();
}

// A double tap on "Začít hru" (the same table and target, the game not yet
// played): both posts lead to one game, also for a name nobody had before.
TEST(SimultaneousStarts, OfOneTableLeadToOneGame) {
  constexpr int ROUNDS = 8;
  ServerProcess server({.env = {{"VELMO_HOST", "127.0.0.1"}}});
  const HttpClient http = server.client();
  std::array<std::vector<Response>, 2> answers{std::vector<Response>(ROUNDS), std::vector<Response>(ROUNDS)};
  _at_once(2, ROUNDS, [&](int which, int round) {
    answers[which][round] = http.post_form(
        "/game", {{"player", "Nová " + std::to_string(round)}, {"player", "Eva"}, {"final_score", "500"}});
  });
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(answers[0][round].status, 302) << answers[0][round].describe();
    EXPECT_EQ(answers[1][round].status, 302) << answers[1][round].describe();
    EXPECT_EQ(answers[0][round].header("Location"), answers[1][round].header("Location"));
  }
  EXPECT_EQ(_count(server, "SELECT count(*) FROM games WHERE status = ?", "probíhá"), ROUNDS);

  // The same table again later: still the unplayed game; once it is played, or
  // for another target or seating, a new one.
  const FormFields table = {{"player", "Jan"}, {"player", "Eva"}, {"final_score", "500"}};
  const std::string first = http.post_form("/game", table).header("Location");
  EXPECT_EQ(http.post_form("/game", table).header("Location"), first);
  EXPECT_NE(http.post_form("/game", {{"player", "Eva"}, {"player", "Jan"}, {"final_score", "500"}}).header("Location"),
            first);
  const std::string reversed = http.post_form("/game", {{"player", "Eva"}, {"player", "Jan"}, {"final_score", "500"}})
                                   .header("Location");
  EXPECT_NE(http.post_form("/game", {{"player", "Eva"}, {"player", "Jan"}}).header("Location"), reversed);
  const std::string played = http.post_form("/game", table).header("Location");
  ASSERT_EQ(http.post_form(played + "/turn", {{"value", "50"}}).status, 302);
  EXPECT_NE(http.post_form("/game", table).header("Location"), played);
}

// Four requests creating the same new name at once, for four different
// tables: one player, four games, never a 500.
TEST(SimultaneousStarts, CreateOneNewNameOnce) {
  constexpr int ROUNDS = 8;
  ServerProcess server({.env = {{"VELMO_HOST", "127.0.0.1"}}});
  const HttpClient http = server.client();
  std::array<std::vector<int>, 4> statuses;
  _at_once(4, ROUNDS, [&](int which, int round) {
    statuses[which].push_back(
        http.post_form("/game", {{"player", "Nový " + std::to_string(round)}, {"player", "Host " + std::to_string(which)}})
            .status);
  });
  for (const auto& of_one : statuses)
    for (const int status : of_one) EXPECT_EQ(status, 302);
  for (int round = 0; round < ROUNDS; ++round)
    EXPECT_EQ(_count(server, "SELECT count(*) FROM players WHERE name = ?", "Nový " + std::to_string(round)), 1);
  EXPECT_EQ(_count(server, "SELECT count(*) FROM games WHERE status = ?", "probíhá"), 4 * ROUNDS);
}

// Every kind of page, and a turn post, while another program holds a read
// transaction on the file all along: each is answered as at any other time,
// and the turn is stored beside the other program's read, which keeps the
// picture it had.
TEST(AnotherProgramReading, HoldsUpNoPageAndNoTurn) {
  ServerProcess server({.env = {{"VELMO_HOST", "127.0.0.1"}}});
  const HttpClient http = server.client();
  const std::string entry = start_game(http, {"Eva", "Adam"});
  ASSERT_NO_FATAL_FAILURE(post_turns(http, entry, {50, 0}));
  const std::string game = std::to_string(game_id_of(entry));

  SQLite::Database outside(server.db_path().string(), SQLite::OPEN_READWRITE);
  outside.exec("BEGIN");
  const auto turns = [](SQLite::Database& db) { return db.execAndGet("SELECT COUNT(*) FROM turns").getInt(); };
  ASSERT_EQ(turns(outside), 2);
  const std::pair<std::string, int> pages[] = {
      {"/", 200},          {entry, 200},          {"/board", 302},        {"/board/" + game, 200},
      {"/board/" + game + "/panel", 200}, {"/stats", 200}, {"/player/1", 200}, {"/export", 200},
  };
  for (const auto& [page, status] : pages) {
    const Response r = http.get(page);
    EXPECT_EQ(r.status, status) << page << ": " << r.describe();
  }
  const Response posted = http.post_form(entry + "/turn", {{"value", "70"}});
  EXPECT_EQ(posted.status, 302) << posted.describe();
  {
    SQLite::Database after(server.db_path().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(turns(after), 3) << "the turn was not stored beside the read";
  }
  EXPECT_EQ(turns(outside), 2);
  outside.exec("COMMIT");
}

}  // namespace
