#include "web/app/model.h"

#include <algorithm>
#include <limits>
#include <map>
#include <ranges>

#include "net.h"
#include "web/app/corrections.h"
#include "web/draw/chart.h"
#include "web/draw/filters.h"

namespace web {

namespace {

using kainjow::mustache::data;

std::string _streak_mark(std::int64_t streak) {
  if (streak == 1) return "x";
  if (streak == 2) return "xx";
  return "";
}

// What the mark says, for those who cannot read it off the page's legend.
std::string _streak_words(std::int64_t streak) {
  if (streak == 1) return "1 nula v řadě";
  if (streak == 2) return "2 nuly v řadě";
  return "";
}

// The zero-streak mark of one player, as both the sheet and the standings show it.
void _put_streak(data& entry, std::int64_t streak) {
  entry["streak"] = text_or_false(_streak_mark(streak));
  entry["streak_text"] = _streak_words(streak);
}

// Points still missing to the target: none once it is reached; a gap beyond
// the whole-number range reads as the largest number rather than wrapping round.
std::int64_t _needed(std::int64_t target, std::int64_t total) {
  std::int64_t gap = 0;
  if (total >= target) return 0;
  return __builtin_sub_overflow(target, total, &gap) ? std::numeric_limits<std::int64_t>::max() : gap;
}

// The same as a template value: false once the target is reached.
Data _needed_text(std::int64_t target, std::int64_t total) {
  const std::int64_t needed = _needed(target, total);
  return text_or_false(needed > 0 ? cislo(needed) : "");
}

// The template list of `items`, each value filled in place by `fill`. The
// engine copies a value put into a list, and a list given whole; this fills
// the list that the value owns (the engine hands it out only as const).
template <typename Items, typename Fill>
data _list_of(const Items& items, Fill fill) {
  data out(data::type::list);
  auto& list = const_cast<kainjow::mustache::list&>(out.list_value());
  list.reserve(std::size(items));
  for (const auto& item : items) fill(list.emplace_back(), item);
  return out;
}

}  // namespace

Sheet scoresheet(const core::Game& game, std::size_t rounds) {
  std::map<std::string, std::int64_t> last_reset;  // round of each player's last wipe; none counts as 0
  for (const auto& turn : game.turns())
    if (turn.reset) last_reset[turn.player] = turn.round;

  Sheet sheet;
  const std::size_t seats = game.names().size();
  for (const auto& round : game.rounds()) {
    SheetRow row{.round = round.number, .cells = {}};
    const std::size_t start = static_cast<std::size_t>(round.number - 1) * seats;
    for (const auto& [name, turn] : round.turns) {
      Cell cell;
      if (turn) {
        const auto wiped_before = last_reset.find(name);
        // The turn's place in the log: the round's piece holds one turn per seat.
        std::size_t position = start;
        for (std::size_t k = start; k < std::min(start + seats, game.turns().size()); ++k)
          if (game.turns()[k].player == name) position = k;
        cell = {.value = turn->value,
                .reset = turn->reset,
                .struck = wiped_before != last_reset.end() && turn->round < wiped_before->second,
                .position = position,
                .was = std::nullopt};
      }
      row.cells.push_back(cell);
    }
    sheet.rows.push_back(std::move(row));
  }
  std::reverse(sheet.rows.begin(), sheet.rows.end());  // newest on top: that is where the play is
  if (sheet.rows.size() > rounds) {
    sheet.hidden = static_cast<std::int64_t>(sheet.rows.size() - rounds);
    sheet.rows.resize(rounds);
  }
  return sheet;
}

PageModel page_model(StoredGame stored, std::size_t rounds) {
  const core::Game& game = stored.game;
  auto totals = game.totals();
  std::string winner = stored.row.status == storage::STATUS_FINISHED ? stored.row.winner_name : "";
  auto sheet = scoresheet(game, rounds);
  const Corrections corrections = corrections_of(stored.row.id);
  if (!corrections.empty())
    for (auto& sheet_row : sheet.rows)
      for (auto& cell : sheet_row.cells)
        if (cell.value) cell.was = corrected_from(corrections, cell.position, game.turns()[cell.position]);
  core::BySeat<std::int64_t> streaks;
  for (const auto& name : game.names()) streaks.emplace_back(name, game.zero_streak(name));
  auto standings = game.standings();
  std::string current = winner.empty() ? game.current_player() : "";
  return PageModel{
      .game = std::move(stored.game),
      .row = std::move(stored.row),
      .totals = std::move(totals),
      .sheet = std::move(sheet),
      .streaks = std::move(streaks),
      .standings = std::move(standings),
      .winner = std::move(winner),
      .current = std::move(current),
      .address_key = address_key(),
      .turn_ids = std::move(stored.turn_ids),
      .rematch = stored.rematch,
  };
}

std::string seated_names(const std::vector<storage::Seat>& seats) {
  std::string names;
  for (const storage::Seat& seat : seats) names += (names.empty() ? "" : ", ") + seat.name;
  return names;
}

std::string address_key() {
  std::string key;
  for (const auto& address : net::addresses()) {
    if (!key.empty()) key += ',';
    key += address.ip;
  }
  return key;
}

Data model_data(const PageModel& m) {
  data d;
  d["game_id"] = std::to_string(m.row.id);
  d["final_score"] = std::to_string(m.row.final_score);
  d["status"] = m.row.status;
  const bool running = m.row.status == storage::STATUS_RUNNING;
  d["running"] = running;
  // Play is under way: the board's codes give way to the sheet.
  d["in_play"] = running && !m.game.turns().empty();
  d["finished"] = m.row.status == storage::STATUS_FINISHED;  // offers the rematch
  d["abandoned"] = m.row.status == storage::STATUS_ABANDONED;
  d["tie"] = m.winner.empty() && m.game.tied_at_top();
  d["started_at"] = m.row.started_at;
  d["finished_at"] = m.row.finished_at;
  d["round_number"] = std::to_string(m.game.round_number());
  d["winner"] = text_or_false(m.winner);
  d["current"] = text_or_false(m.current);
  d["address_key"] = m.address_key;
  d["hidden"] = std::to_string(m.sheet.hidden);
  d["has_hidden"] = m.sheet.hidden > 0;
  // What the phone saw: its forms send the count back, and the undo names the turn it takes back.
  d["turns"] = std::to_string(m.game.turns().size());
  d["last_turn"] = false;
  if (!m.game.turns().empty()) {
    const core::Turn& last = m.game.turns().back();
    data t;
    t["player"] = last.player;
    t["value"] = std::to_string(last.value);
    t["round"] = std::to_string(last.round);
    d["last_turn"] = std::move(t);
  }
  d["seats"] = std::to_string(m.game.names().size());
  d["columns"] = std::to_string(m.game.names().size() + 1);  // the round's number, then one per seat
  d["has_streaks"] = std::any_of(m.streaks.begin(), m.streaks.end(), [](const auto& s) { return s.second > 0; });
  d["has_wipes"] = std::any_of(m.game.turns().begin(), m.game.turns().end(), [](const auto& t) { return t.reset; });
  d["has_turns"] = !m.game.turns().empty();
  d["chart"] = markup(draw(race(m.game, m.winner)));

  // The points of the sheet and the standings come written out (cislo): through
  // the template's filter each number would be a template parsed anew.
  d["players"] = _list_of(std::views::iota(std::size_t{0}, m.game.names().size()), [&](data& p, std::size_t seat) {
    p["name"] = m.game.names()[seat];
    p["total"] = cislo(m.totals[seat].second);
    p["needed"] = _needed_text(m.row.final_score, m.totals[seat].second);
    _put_streak(p, m.streaks[seat].second);
    p["on_turn"] = m.game.names()[seat] == m.current;
  });
  d["rows"] = _list_of(m.sheet.rows, [&](data& r, const SheetRow& row) {
    r["round"] = std::to_string(row.round);
    r["older"] = kola(row.round);  // the board's words for the rounds it leaves out
    r["cells"] = _list_of(row.cells, [&](data& c, const Cell& cell) {
      c["played"] = cell.value.has_value();
      c["value"] = cell.value ? cislo(*cell.value) : "";
      c["reset"] = cell.reset;
      c["struck"] = cell.struck;
      c["was"] = text_or_false(cell.was ? cislo(*cell.was) : "");
      // The id of the turn its correction names: the cell links to "?oprava=<id>" of the page it is on.
      const bool fixable = cell.value && cell.position < m.turn_ids.size();
      c["fix"] = text_or_false(fixable ? std::to_string(m.turn_ids[cell.position]) : "");
    });
  });
  d["standings"] = _list_of(m.standings, [&](data& e, const core::Standing& s) {
    e["rank"] = std::to_string(s.rank);
    e["name"] = s.name;
    e["total"] = cislo(s.total);
    e["needed"] = _needed_text(m.row.final_score, s.total);
    const auto seat = std::find_if(m.streaks.begin(), m.streaks.end(), [&](const auto& p) { return p.first == s.name; });
    _put_streak(e, seat != m.streaks.end() ? seat->second : 0);
    e["winner"] = s.name == m.winner;
    e["on_turn"] = s.name == m.current;
  });
  d["next"] = text_or_false(m.rematch ? std::to_string(*m.rematch) : "");
  return d;
}

}  // namespace web
