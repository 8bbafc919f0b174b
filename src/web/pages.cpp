/*
 * Request handlers for the app's pages. Each reads the request's query or form, calls storage, and
 * either renders a template through the App or returns a redirect built from a route name. Bad
 * input is answered with refusal, given a route name, an optional game id and a message. A "chyba"
 * query value is handed to the page templates.
 */
#include "web/pages.h"

#include "storage.h"
#include "text.h"
#include "web/model.h"
#include "web/routes.h"

namespace web {

namespace {

using kainjow::mustache::data;

constexpr std::string_view NO_PLAYERS = "Vyber aspoň jednoho hráče.";
constexpr std::string_view BAD_TARGET = "Cílové skóre musí být číslo.";
constexpr std::string_view BAD_VALUE = "Zadej skóre jako číslo.";

// Builds the path from the game_view route and the game id, so the redirect follows the route
// table.
Response _to_game(std::int64_t game_id) {
  return redirect(url_for("game_view", {{"game_id", std::to_string(game_id)}}));
}

}  // namespace

Response index(Request& request, const App& app) {
  data values;
  data players(data::type::list);
  for (const auto& player : storage::known_players(request.db())) {
    data p;
    p["id"] = std::to_string(player.id);
    p["name"] = player.name;
    players.push_back(p);
  }
  values["has_players"] = !players.is_empty_list();
  values["players"] = std::move(players);
  const auto running = storage::running_game(request.db());
  // The running game's id as text, or false when there is none, so the template can test it.
  values["running"] = text_or_false(running ? std::to_string(*running) : "");
  values["final_score"] = std::to_string(core::FINAL_SCORE);
  values["chyba"] = text_or_false(param(request.query, "chyba").value_or(""));
  return app.page("index.html", values);
}

Response new_game(Request& request, const App&) {
  std::vector<std::string> names;
  // Each posted "player" field is checked in its cleaned form; one that cleans to empty is
  // dropped, but the kept name is the one as sent.
  for (auto& name : params(request.form, "player"))
    if (!storage::clean_name(name).empty()) names.push_back(std::move(name));  // the store tidies the rest
  // Every field blank, or none sent, refuses before the store is touched.
  if (names.empty()) return refusal("index", std::nullopt, NO_PLAYERS);

  std::int64_t target = core::FINAL_SCORE;
  // An absent or empty final_score keeps core::FINAL_SCORE; only text that parse_whole rejects is
  // refused.
  if (const auto field = param(request.form, "final_score"); field && !field->empty()) {
    const auto parsed = text::parse_whole(*field);
    if (!parsed) return refusal("index", std::nullopt, BAD_TARGET);
    target = *parsed;
  }
  // The message of an InputError from create_game becomes the refusal text.
  try {
    return _to_game(storage::create_game(request.db(), names, target));
  } catch (const storage::InputError& refused) {
    return refusal("index", std::nullopt, refused.what());
  }
}

Response game_view(Request& request, const App& app) {
  auto [game, row] = load(request, request.game_id);
  Data values = model_data(view(std::move(game), request.game_id, std::move(row)));
  values["chyba"] = text_or_false(param(request.query, "chyba").value_or(""));
  return app.page("game.html", values);
}

Response add_turn(Request& request, const App&) {
  // One writer at a time from reading the game to storing its turn, so two
  // simultaneous posts never score against the same state.
  storage::begin_write(request.db());
  auto [game, row] = load(request, request.game_id);
  const auto value = text::parse_whole(param(request.form, "value").value_or(""));
  if (!value) return refusal("game_view", request.game_id, BAD_VALUE);
  core::TurnResult result;
  try {
    // A finished game throws GameOver; nothing is stored and the game page is shown again.
    result = game.add_score(*value);
  } catch (const core::GameOver&) {
    return _to_game(request.game_id);
  }
  storage::add_turn(request.db(), request.game_id, result.turn);  // commits the transaction
  // Runs only after the turn is stored, and only when add_score named a winner.
  if (!result.winner.empty()) storage::finish_game(request.db(), request.game_id, result.winner);
  return _to_game(request.game_id);
}

Response undo(Request& request, const App&) {
  storage::undo_turn(request.db(), request.game_id);
  return _to_game(request.game_id);
}

// Returns to the index, not to the game's page.
Response abandon(Request& request, const App&) {
  storage::abandon_game(request.db(), request.game_id);
  return redirect(url_for("index"));
}

}  // namespace web
