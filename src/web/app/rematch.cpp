#include "web/app/rematch.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage.h"
#include "web/app/board.h"
#include "web/app/pages.h"

namespace web {

namespace {

constexpr std::string_view NOT_FINISHED = "Odvetu lze začít jen po dohrané hře.";

Response _to_game_from(const Request& request, const App& app, std::int64_t game_id) {
  if (param(request.form, "to") != "board") return redirect(game_url(app, game_id));
  return redirect(app.routes.url(&board, {{"game_id", std::to_string(game_id)}}));
}

}  // namespace

Response rematch(Request& request, const App& app) {
  // One writer from the look for an earlier rematch to the new game: a double
  // tap starts one game, not two.
  storage::begin_write(request.db());
  const auto row = storage::existing_game(request.db(), request.game_id());
  if (row.status != storage::STATUS_FINISHED) return refusal(game_url(app, request.game_id()), NOT_FINISHED);
  if (const auto earlier = storage::rematch(request.db(), request.game_id())) return _to_game_from(request, app, *earlier);
  std::vector<std::string> names;
  for (auto& seat : storage::seating(request.db(), request.game_id())) names.push_back(std::move(seat.name));
  if (!names.empty()) std::rotate(names.begin(), names.begin() + 1, names.end());
  try {
    // Every player is known, so the new game joins the transaction and commits it.
    return _to_game_from(request, app, storage::create_game(request.db(), names, row.final_score));
  } catch (const storage::InputError& refused) {
    return refusal(game_url(app, request.game_id()), refused.what());
  }
}

}  // namespace web
