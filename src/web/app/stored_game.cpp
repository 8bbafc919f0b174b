#include "web/app/stored_game.h"

#include <optional>

namespace web {

StoredGame stored_game(Request& request, std::int64_t game_id) {
  const storage::ReadTransaction read(request.db());  // the row and the turns of one moment
  storage::GameRow row = storage::existing_game(request.db(), game_id);
  storage::ReadGame read_game = storage::read_game(request.db(), row);
  return {.game = std::move(read_game.game),
          .row = std::move(row),
          .seats = std::move(read_game.seats),
          .turn_ids = std::move(read_game.turn_ids),
          .rematch = std::nullopt};
}

StoredGame shown_game(Request& request, std::int64_t game_id) {
  const storage::ReadTransaction read(request.db());  // the rematch of the same moment as the game
  StoredGame stored = stored_game(request, game_id);
  // Only a finished game can have a rematch: a running one is not looked up on every poll.
  if (stored.row.status == storage::STATUS_FINISHED) stored.rematch = storage::rematch(request.db(), game_id);
  return stored;
}

}  // namespace web
