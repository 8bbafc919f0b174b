/*
 * Builds one player's page from stats::player and renders it as player.html. The query's `strana`
 * picks a slice of GAMES_PER_PAGE games, and each game becomes a row. The best turns and the
 * rivals become lists. The finished games' final totals with their targets feed the chart. The
 * page number is checked against the count of pages before the slice's first place is computed
 * from it.
 */
#include "web/app/player.h"

#include <algorithm>
#include <string>

#include "stats.h"
#include "storage.h"
#include "text.h"
#include "web/app/hall.h"
#include "web/app/templates.h"
#include "web/draw/chart.h"

namespace web {

namespace {

using kainjow::mustache::data;

// The page of games that the query asks for, from 1; BadRequest for one that is no whole number of at least 1.
std::size_t _page_number(const Request& request) {
  // With no `strana` in the query, the first page is shown.
  const auto field = param(request.query, "strana");
  if (!field) return 1;
  const auto number = text::parse_whole(*field);
  // Text that is no whole number, and numbers such as 0 or -3, end here as a 400 answer.
  if (!number || *number < 1) throw BadRequest("strana: " + *field);
  return static_cast<std::size_t>(*number);
}

data _game_row(const stats::PlayedGame& game) {
  data row;
  row["id"] = std::to_string(game.game_id);
  // Shows when the game finished, or when it started while it has no finish time.
  row["when"] = game.finished_at.empty() ? game.started_at : game.finished_at;
  row["status"] = game.status;
  row["finished"] = game.status == storage::STATUS_FINISHED;
  row["place"] = std::to_string(game.place);
  row["total"] = std::to_string(game.total);
  row["final_score"] = std::to_string(game.final_score);
  row["winner"] = text_or_false(game.winner);
  // The id is left empty when the game has no winner.
  row["winner_id"] = game.winner_id ? std::to_string(*game.winner_id) : "";
  return row;
}

// The final totals of the finished games with their targets, oldest first.
std::vector<Final> _finals(const std::vector<stats::PlayedGame>& games) {
  std::vector<Final> finals;
  // Walking the newest-first list backwards gives the chart its oldest-first order; games that are
  // not finished are skipped.
  for (auto game = games.rbegin(); game != games.rend(); ++game)
    if (game->status == storage::STATUS_FINISHED) finals.push_back({game->total, game->final_score});
  return finals;
}

}  // namespace

Response player_page(Request& request, const App& app) {
  // A route without `player_id` falls back to "0".
  const std::int64_t player_id = std::stoll(param(request.path_values, "player_id").value_or("0"));
  const std::size_t page = _page_number(request);
  const stats::Player p = stats::player(request.db(), player_id);
  // Pages are compared, not places: a huge page number times the page's length would wrap round.
  const std::size_t pages = (p.games.size() + GAMES_PER_PAGE - 1) / GAMES_PER_PAGE;
  // Page 1 is always served, so a player with no games still gets a page even though `pages` is 0.
  // With 120 games, `pages` is 3, and page 4 gets a 404.
  if (page > 1 && page > pages) return plain_status(404);
  const std::size_t first = (page - 1) * GAMES_PER_PAGE;

  data values;
  values["name"] = p.name;
  values["player_id"] = std::to_string(p.id);
  values["career"] = p.career ? career_row(*p.career) : data(false);
  data games(data::type::list);
  // Clamps the slice to the list: with 120 games, page 3 runs from place 100 to place 120.
  const std::size_t last = std::min(p.games.size(), first + GAMES_PER_PAGE);
  for (std::size_t i = first; i < last; ++i) games.push_back(_game_row(p.games[i]));
  values["games"] = std::move(games);
  values["played"] = std::to_string(p.games.size());
  values["newer"] = text_or_false(page > 1 ? std::to_string(page - 1) : "");
  // "Older" is offered only while games remain past this slice.
  values["older"] = text_or_false(last < p.games.size() ? std::to_string(page + 1) : "");
  values["paged"] = p.games.size() > GAMES_PER_PAGE;
  values["this_page"] = std::to_string(page);  // "page" is the layout's partial
  values["pages"] = std::to_string(pages);
  data turns(data::type::list);
  for (const auto& turn : p.best_turns) {
    data t;
    t["value"] = std::to_string(turn.value);
    t["game_id"] = std::to_string(turn.game_id);
    t["round"] = std::to_string(turn.round);
    t["at"] = turn.at;
    turns.push_back(t);
  }
  // Read before the list is moved into `values`.
  values["has_best_turns"] = !turns.is_empty_list();
  values["best_turns"] = std::move(turns);
  data rivals(data::type::list);
  for (const auto& rival : p.rivals) {
    data r;
    r["player_id"] = std::to_string(rival.player_id);
    r["name"] = rival.name;
    r["games"] = std::to_string(rival.games);
    r["ahead"] = std::to_string(rival.ahead);
    rivals.push_back(r);
  }
  values["rivals"] = std::move(rivals);
  values["chart"] = markup(draw(finals(p.name, _finals(p.games))));
  return app.page("player.html", values);
}

}  // namespace web
