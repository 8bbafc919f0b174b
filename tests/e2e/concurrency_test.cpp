// Two phones scoring one game at the same moment: every turn still goes to the
// next seat in order, none is skipped and none is given twice.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <array>
#include <barrier>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "server_process.h"

namespace {

TEST(SimultaneousTurns, AreStoredOneAfterTheOtherInSeatOrder) {
  constexpr int ROUNDS = 100;
  const std::vector<std::string> names = {"Eva", "Adam", "Bára"};
  ServerProcess server({.env = {{"VELMO_HOST", "127.0.0.1"}}});
  const HttpClient http = server.client();
  FormFields seats;
  for (const auto& name : names) seats.emplace_back("player", name);
  const auto start = http.post_form("/game", seats);
  const std::string entry = start.header("Location");
  ASSERT_TRUE(entry.starts_with("/game/")) << start.describe();
  const std::int64_t game = std::stoll(entry.substr(6));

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
  SQLite::Statement q(db,
                      "SELECT p.name, t.round, t.value, t.reset FROM turns t JOIN players p ON p.id = t.player_id "
                      "WHERE t.game_id = ? ORDER BY t.id");
  q.bind(1, game);
  std::size_t k = 0;
  std::array<int, 2> by_client{0, 0};
  while (q.executeStep()) {
    SCOPED_TRACE("turn " + std::to_string(k));
    EXPECT_EQ(q.getColumn(0).getString(), names[k % names.size()]);
    EXPECT_EQ(q.getColumn(1).getInt64(), static_cast<std::int64_t>(k / names.size() + 1));
    EXPECT_EQ(q.getColumn(3).getInt(), 0);
    const auto value = q.getColumn(2).getInt64();
    ASSERT_TRUE(value == 10 || value == 11) << value;
    ++by_client[value - 10];
    ++k;
  }
  EXPECT_EQ(k, 2u * ROUNDS);
  EXPECT_EQ(by_client[0], ROUNDS);
  EXPECT_EQ(by_client[1], ROUNDS);
}

}  // namespace
