// Which game a board moves on to: the same table's next game, never another
// table's; once its own game has ended, the one game running.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "storage.h"
#include "web/app/board.h"

namespace {

storage::RunningGame _game(std::int64_t id, std::vector<std::int64_t> players) {
  storage::RunningGame game{id, {}, 0};
  for (const auto player : players) game.seats.push_back({player, "Hráč " + std::to_string(player)});
  return game;
}

TEST(NextBoard, FollowsOnlyTheSameTablesNewerGame) {
  // The board shows game 4 of players 1 and 2.
  const std::vector<storage::Seat> seats{{1, "Eva"}, {2, "Jan"}};
  struct Case {
    const char* what;
    bool running;
    std::vector<storage::RunningGame> games;  // newest first
    std::optional<std::int64_t> next;
  };
  const Case cases[] = {
      {"nothing else runs", true, {_game(4, {1, 2})}, std::nullopt},
      {"another table's newer game", true, {_game(5, {3, 4}), _game(4, {1, 2})}, std::nullopt},
      {"a rematch of the same people", true, {_game(6, {2, 1}), _game(5, {3, 4}), _game(4, {1, 2})}, 6},
      {"a newer game with one of them", true, {_game(6, {7, 2}), _game(5, {3, 4})}, 6},
      {"the newest of two of the table's games", false, {_game(7, {1}), _game(6, {2}), _game(5, {3})}, 7},
      {"an older game that shares a player", true, {_game(5, {3}), _game(3, {1, 9})}, std::nullopt},
      {"ended, and another table's game is the only one", false, {_game(5, {3, 4})}, 5},
      {"ended, and the only one is older", false, {_game(3, {3, 4})}, std::nullopt},
      {"ended, and two other tables play", false, {_game(6, {5}), _game(5, {3, 4})}, std::nullopt},
      {"ended, nothing runs", false, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(web::next_board(4, seats, c.running, c.games), c.next);
  }
}

}  // namespace
