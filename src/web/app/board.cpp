#include "web/app/board.h"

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
#include "web/app/templates.h"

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

// The panel's values: the page model and the newest running game, which a
// board that follows the play moves on to.
Data _panel(Request& request) {
  std::optional<std::int64_t> newest;
  auto [game, row] = [&] {
    // The game and the newest one of one moment, in one turn at the store;
    // the page is made after it, so that no writer waits for that.
    const storage::ReadTransaction read(request.db());
    newest = storage::running_game(request.db());
    return stored_game(request, request.game_id);
  }();
  Data values = game_values(request, std::move(game), std::move(row));
  values["newest"] = newest ? std::to_string(*newest) : "";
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

Response board_redirect(Request& request, const App& app) {
  Data values;
  {
    const storage::ReadTransaction read(request.db());  // no game running, and the evening, at one moment
    if (const auto running = storage::running_game(request.db()))
      return redirect(app.routes.url(&board, {{"game_id", std::to_string(*running)}}));
    values["evening"] = _evening(stats::evening(request.db(), core::local_now()));
  }  // the addresses are discovered after it, so no writer waits for that
  _put_links(values, links(app.port, app.routes.url(&index)));
  return app.page("board_idle.html", values);
}

Response board(Request& request, const App& app) {
  Data values = _panel(request);
  _put_links(values, links(app.port, game_url(app, request.game_id)));
  return app.page("board.html", values);
}

Response board_panel(Request& request, const App& app) {
  Response r = app.fragment("_panel.html", _panel(request));
  r.headers.emplace_back("Cache-Control", "no-store");  // a refresh must never be answered from a cache
  return r;
}

}  // namespace web
