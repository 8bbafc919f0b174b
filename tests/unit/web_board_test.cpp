// Which game a board moves on to: the same table's next game, never another
// table's; once its own game has ended, the one game started since.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "storage.h"
#include "web/app/board.h"

namespace {

constexpr const char* ENDED = "2026-08-12T21:00:00";
constexpr const char* BEFORE = "2026-08-12T20:00:00";  // a game started before the board's ended
constexpr const char* SINCE = "2026-08-12T21:05:00";

storage::RunningGame _game(std::int64_t id, std::vector<std::int64_t> players, const char* started = SINCE) {
  storage::RunningGame game{id, {}, 0, started};
  for (const auto player : players) game.seats.push_back({player, "Hráč " + std::to_string(player)});
  return game;
}

TEST(NextBoard, FollowsOnlyTheSameTablesNewerGame) {
  // The board shows game 4 of players 1 and 2.
  const std::vector<storage::Seat> seats{{1, "Eva"}, {2, "Jan"}};
  struct Case {
    const char* what;
    std::string ended_at;  // empty: the board's game runs
    std::vector<storage::RunningGame> games;  // newest first
    std::optional<std::int64_t> next;
  };
  const Case cases[] = {
      {"nothing else runs", "", {_game(4, {1, 2})}, std::nullopt},
      {"another table's newer game", "", {_game(5, {3, 4}), _game(4, {1, 2})}, std::nullopt},
      {"a rematch of the same people", ENDED, {_game(6, {2, 1}), _game(5, {3, 4}, BEFORE)}, 6},
      {"a newer game with one of them", "", {_game(6, {7, 2}), _game(5, {3, 4}), _game(4, {1, 2})}, 6},
      {"the newest of two of the table's games", ENDED, {_game(7, {1}), _game(6, {2}), _game(5, {3})}, 7},
      {"an older game that shares a player", "", {_game(5, {3}), _game(3, {1, 9})}, std::nullopt},
      {"ended, and the one game running started since", ENDED, {_game(5, {3, 4})}, 5},
      {"ended, and the one game running ran beside it", ENDED, {_game(5, {3, 4}, BEFORE)}, std::nullopt},
      {"ended, and the one game running is older", ENDED, {_game(3, {3, 4})}, std::nullopt},
      {"ended, and two other tables play", ENDED, {_game(6, {5}), _game(5, {3, 4})}, std::nullopt},
      {"running, and the one other game started later", "", {_game(5, {3, 4})}, std::nullopt},
      {"ended, nothing runs", ENDED, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(web::next_board(4, seats, c.ended_at, c.games), c.next);
  }
}

}  // namespace
