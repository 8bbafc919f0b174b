#include "web/app/stored_game.h"

#include <optional>

namespace web {

std::pair<core::Game, storage::GameRow> stored_game(Request& request, std::int64_t game_id) {
  const storage::ReadTransaction read(request.db());  // the row and the turns of one moment
  storage::GameRow row = storage::existing_game(request.db(), game_id);
  core::Game game = storage::load_game(request.db(), row);
  return {std::move(game), std::move(row)};
}

StoredGame shown_game(Request& request, std::int64_t game_id) {
  const storage::ReadTransaction read(request.db());  // the rematch of the same moment as the game
  auto [game, row] = stored_game(request, game_id);
  // Only a finished game can have a rematch: a running one is not looked up on every poll.
  const bool finished = row.status == storage::STATUS_FINISHED;
  const auto rematch = finished ? storage::rematch(request.db(), game_id) : std::nullopt;
  return {.game = std::move(game), .row = std::move(row), .turn_ids = {}, .rematch = rematch};
}

}  // namespace web
