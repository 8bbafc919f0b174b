#include "web/app/board.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core.h"
#include "net.h"
#include "stats.h"
#include "storage.h"
#include "web/app/model.h"
#include "web/app/pages.h"
#include "web/app/stored_game.h"
#include "web/app/templates.h"
#include "web/app/waiting.h"
#include "text.h"

namespace web {

namespace {

using kainjow::mustache::data;

// The choices as template values. Each carries its position, which names the
// radio button that shows its code, and the first one is shown at first.
void _put_links(Data& values, const Links& links) {
  data choices(data::type::list);
  for (std::size_t i = 0; i < links.choices.size(); ++i) {
    const Choice& choice = links.choices[i];
    data c;
    c["ip"] = choice.ip;
    c["label"] = choice.label;
    c["url"] = choice.url;
    c["index"] = std::to_string(i + 1);
    c["first"] = i == 0;
    choices.push_back(c);
  }
  values["has_choices"] = !links.choices.empty();
  values["several"] = links.choices.size() > 1;  // one code needs no tabs to pick it
  values["choices"] = std::move(choices);
  values["port"] = std::to_string(links.port);
}

// The running games as template values: each one's id and its players.
Data _games(const std::vector<storage::RunningGame>& games, std::int64_t leaving_out = 0) {
  data list(data::type::list);
  for (const storage::RunningGame& game : games) {
    if (game.id == leaving_out) continue;
    data g;
    g["id"] = std::to_string(game.id);
    g["players"] = seated_names(game.seats);
    list.push_back(g);
  }
  return list;
}

// The panel's values: the page model, the other running games, which a TV on
// the wrong table switches to, the same table's next game, which the board
// moves on to, and where the board of an abandoned game goes idle.
Data _panel(Request& request) {
  std::vector<storage::RunningGame> running;
  StoredGame stored = [&] {
    // The game and the running ones of one moment, in one turn at the store;
    // the page is made after it, so that no writer waits for that.
    const storage::ReadTransaction read(request.db());
    running = storage::running_games(request.db());
    return shown_game(request, request.game_id());
  }();
  stored.turn_ids.clear();  // the board offers no corrections: its cells lead nowhere
  const auto next = next_board(request.game_id(), stored.seats, stored.row.finished_at, running);
  Data values = model_data(page_model(std::move(stored)));
  values["follow"] = text_or_false(next ? std::to_string(*next) : "");
  Data others = _games(running, request.game_id());
  values["has_others"] = !others.is_empty_list();
  values["others"] = std::move(others);
  // The idle board then waits for a game newer than any it has seen.
  const std::int64_t seen = running.empty() ? request.game_id() : std::max(request.game_id(), running.front().id);
  values["after"] = std::to_string(seen);
  return values;
}

// The evening's table, or false before its first finished game.
Data _evening(const std::vector<stats::EveningRow>& rows) {
  if (rows.empty()) return data(false);
  data players(data::type::list);
  for (const stats::EveningRow& row : rows) {
    data r;
    r["player_id"] = std::to_string(row.player_id);
    r["name"] = row.name;
    r["games"] = std::to_string(row.games);
    r["wins"] = std::to_string(row.wins);
    r["best_turn"] = text_or_false(row.best_turn ? std::to_string(*row.best_turn) : "");
    r["points"] = std::to_string(row.points);
    players.push_back(r);
  }
  data evening;
  evening["players"] = std::move(players);
  return evening;
}

}  // namespace

Links links(net::Port port, const std::string& path) {
  Links result{{}, port};
  for (const auto& address : net::addresses())
    result.choices.push_back({address.ip, address.label(), address.url(port) + path});
  return result;
}

std::optional<std::int64_t> next_board(std::int64_t game, const std::vector<storage::Seat>& seats,
                                       const std::string& ended_at, const std::vector<storage::RunningGame>& games) {
  const auto shares_a_player = [&seats](const storage::RunningGame& other) {
    return std::any_of(other.seats.begin(), other.seats.end(), [&seats](const storage::Seat& seat) {
      return std::any_of(seats.begin(), seats.end(), [&seat](const storage::Seat& own) { return own.id == seat.id; });
    });
  };
  for (const storage::RunningGame& other : games)
    if (other.id > game && shares_a_player(other)) return other.id;
  // Stored times compare as text.
  if (!ended_at.empty() && games.size() == 1 && games.front().id > game && games.front().started_at >= ended_at)
    return games.front().id;
  return std::nullopt;
}

namespace {

// The idle board of these running games and tonight's table; the addresses are
// discovered here, after the read, so that no writer waits for that.
Response _idle_board(Request& request, const App& app, Data values, std::optional<std::int64_t> after) {
  values["after"] = text_or_false(after ? std::to_string(*after) : "");
  _put_links(values, links(app.port, app.routes.url(&index)));
  return uncached(unless_seen(request, app.page("board_idle.html", values), {std::string(GAMES_TOPIC)}));
}

}  // namespace

Response board_redirect(Request& request, const App& app) {
  const auto field = param(request.query, "after");
  const auto after = field ? text::parse_whole(*field) : std::nullopt;
  Data values;
  {
    const storage::ReadTransaction read(request.db());  // the running games and the evening at one moment
    const auto running = storage::running_games(request.db());
    if (!running.empty() && (!after || running.front().id > *after))
      return redirect(app.routes.url(&board, {{"game_id", std::to_string(running.front().id)}}));
    Data games = _games(running);
    values["has_running"] = !games.is_empty_list();
    values["running"] = std::move(games);
    values["evening"] = _evening(stats::evening(request.db(), core::local_now()));
  }
  return _idle_board(request, app, std::move(values), after);
}

Response board(Request& request, const App& app) {
  Data values = _panel(request);
  _put_links(values, links(app.port, game_url(app, request.game_id())));
  return app.page("board.html", values);
}

Response board_panel(Request& request, const App& app) {
  // A refresh must never be answered from a cache.
  return uncached(unless_seen(request, app.fragment("_panel.html", _panel(request)),
                              {game_topic(request.game_id()), std::string(GAMES_TOPIC)}));
}

}  // namespace web
