#include "web/app/hall.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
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

// The one copy of the database in memory, which every download in flight
// sends. A client that does not read keeps its answer, and with it the copy,
// until the server's write time limit runs out, so many downloads at once must
// not each hold a copy of their own.
struct SharedCopy {
  std::mutex mutex;  // also makes simultaneous downloads wait for the copy being made
  std::condition_variable gone;
  std::weak_ptr<const std::string> copy;
  std::uint64_t writes = 0;  // storage::writes() before the copy was made
  bool waiting = false;      // a download waits for a copy that is out of date to go
};

SharedCopy& _shared() {
  static SharedCopy shared;
  return shared;
}

// The copy every download is sent: the one still in flight while nothing has
// been written since it was made, else a new one. A new one is made only once
// the old one is gone: a download that finds the old one out of date waits up
// to a second for it, and gets nothing when it is still held then (or while
// another download waits for it), so that no more than one copy is held and a
// worker thread is held up a second at most.
std::shared_ptr<const std::string> _copy(SQLite::Database& db) {
  SharedCopy& shared = _shared();
  std::unique_lock lock(shared.mutex);
  if (auto live = shared.copy.lock()) {
    if (shared.writes == storage::writes()) return live;
    live.reset();
    if (shared.waiting) return nullptr;
    shared.waiting = true;
    const bool gone = shared.gone.wait_for(lock, std::chrono::seconds(1), [&shared] { return shared.copy.expired(); });
    shared.waiting = false;
    if (!gone) return nullptr;
  }
  const std::uint64_t writes = storage::writes();
  // The last answer to let go of the copy wakes a download waiting for it; the
  // wake-up takes no lock, since that answer may go on a thread that holds it.
  std::shared_ptr<const std::string> copy(new std::string(storage::copy_bytes(db)), [](const std::string* bytes) {
    delete bytes;
    _shared().gone.notify_all();
  });
  shared.copy = copy;
  shared.writes = writes;
  return copy;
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

Response export_db(Request& request, const App&) {
  Response r;
  r.shared_body = _copy(request.db());
  if (!r.shared_body) {
    r = plain_status(503, "Databázi si právě stahuje jiné zařízení a od té doby se v ní něco změnilo. "
                          "Zkus to za chvíli znovu.");
    r.headers = {{"Retry-After", "5"}};
    return r;
  }
  r.content_type = "application/vnd.sqlite3";
  const std::string today = storage::now().substr(0, 10);  // local YYYY-MM-DD
  return download(std::move(r), "velmo-" + today + ".db");
}

}  // namespace web
