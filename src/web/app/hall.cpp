#include "web/app/hall.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "stats.h"
#include "storage.h"
#include "text.h"
#include "web/draw/filters.h"

namespace web {

namespace {

using kainjow::mustache::data;

// A fraction with one decimal and the Czech decimal comma: 1.5 gives "1,5".
std::string _one_decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string out = text;
  if (const auto point = out.find('.'); point != std::string::npos) out[point] = ',';
  return out;
}

// A share of wins as a whole percentage, the sign kept on the line with its number.
std::string _percent(double share) { return std::to_string(std::llround(share * 100)) + "\u00a0%"; }

// The records that exist, best turn, best score and fastest win, each as one
// card: what it is, who set it, its figure as the page writes it, the game it
// was set in and when. A record nobody holds yet has no card.
data _records(const stats::Records& records) {
  data cards(data::type::list);
  const auto add = [&cards](std::string kind, std::string title, std::string figure, const std::string& name,
                            std::int64_t player_id, std::int64_t game_id, const std::string& when) {
    data card;
    card["kind"] = std::move(kind);
    card["title"] = std::move(title);
    card["figure"] = std::move(figure);
    card["name"] = name;
    card["player_id"] = std::to_string(player_id);
    card["game_id"] = std::to_string(game_id);
    card["when"] = when;
    cards.push_back(card);
  };
  if (const auto& turn = records.best_turn)
    add("best-turn", "Nejlepší tah", cislo(turn->value), turn->name, turn->player_id, turn->game_id, turn->at);
  if (const auto& score = records.best_score)
    add("best-score", "Nejvyšší konečné skóre", cislo(score->total), score->name, score->player_id, score->game_id, score->finished_at);
  if (const auto& fastest = records.fastest)
    add("fastest", "Nejrychlejší výhra", kola(fastest->rounds), fastest->name, fastest->player_id, fastest->game_id, fastest->finished_at);
  return cards;
}

data _careers(const std::vector<stats::Career>& careers) {
  data rows(data::type::list);
  for (const auto& career : careers) rows.push_back(career_row(career));
  return rows;
}

data _games(const std::vector<storage::RecentGame>& games) {
  data rows(data::type::list);
  for (const auto& game : games) {
    data row;
    row["id"] = std::to_string(game.id);
    row["final_score"] = std::to_string(game.final_score);
    row["status"] = game.status;
    row["started_at"] = game.started_at;
    row["finished_at"] = text_or_false(game.finished_at);
    row["winner"] = text_or_false(game.winner_name);
    row["winner_id"] = game.winner_id ? std::to_string(*game.winner_id) : "";
    row["players"] = std::to_string(game.players);
    row["turns"] = std::to_string(game.turns);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

Data career_row(const stats::Career& career) {
  data row;
  row["name"] = career.name;
  row["player_id"] = std::to_string(career.player_id);
  row["games"] = std::to_string(career.games);
  row["wins"] = std::to_string(career.wins);
  row["share"] = _percent(career.share);
  row["placing"] = _one_decimal(career.placing);
  row["per_turn"] = std::to_string(stats::rounded(career.per_turn));
  row["wipeouts"] = std::to_string(career.wipeouts);
  return row;
}

Response hall(Request& request, const App& app) {
  data values;
  {
    auto& db = request.db();
    const storage::ReadTransaction read(db);  // the figures and the list of games agree
    const auto figures = stats::overview(db);  // records and careers from one pass over the turns
    data records = _records(figures.records);
    values["has_records"] = !records.is_empty_list();
    values["records"] = std::move(records);
    values["careers"] = _careers(figures.careers);
    values["games"] = _games(storage::recent_games(db));
  }
  return app.page("stats.html", values);
}

}  // namespace web
