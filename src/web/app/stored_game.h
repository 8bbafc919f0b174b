// web stored game: what a game's pages and actions read of the store, each
// read of one moment of the file, on the request's connection. The page model
// (web/app/model.h) then shapes what was read, without reaching the store.
#pragma once

#include <cstdint>
#include <utility>

#include "core.h"
#include "storage.h"
#include "web/app/model.h"
#include "web/app/request.h"

namespace web {

// The rebuilt game, its stored row, its seats and its turns' ids; throws
// storage::NotFound (answered 404) before anything else is read when there is
// no such game. No rematch.
StoredGame stored_game(Request& request, std::int64_t game_id);

// What a page of the game shows: stored_game and, for a finished game, its
// rematch once somebody started one. NotFound (404) without the game.
StoredGame shown_game(Request& request, std::int64_t game_id);

}  // namespace web
