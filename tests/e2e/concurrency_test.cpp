// Two phones scoring one game at the same moment: every turn still goes to the
// next seat in order, none is skipped and none is given twice.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <array>
#include <barrier>
#include <cstdint>
#include <string>
#include <thread>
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

}  // namespace
