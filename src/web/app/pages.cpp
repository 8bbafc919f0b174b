#include "web/app/pages.h"

#include <array>
#include <limits>

#include "storage.h"
#include "text.h"
#include "web/app/corrections.h"
#include "web/app/model.h"
#include "web/app/stored_game.h"
#include "web/app/waiting.h"
#include "web/draw/filters.h"

namespace web {

namespace {

using kainjow::mustache::data;

constexpr std::string_view NO_PLAYERS = "Vyber aspoň jednoho hráče.";
constexpr std::string_view BAD_TARGET = "Cílové skóre musí být číslo.";
constexpr std::string_view BAD_VALUE = "Zadej skóre jako číslo.";
constexpr std::string_view STALE_TURN =
    "Mezitím někdo zapsal jiný tah. Zkontroluj, kdo je na tahu, a zadej body znovu.";
constexpr std::string_view STALE_UNDO =
    "Poslední tah se mezitím změnil. Zkontroluj list a vrať tah znovu, jestli je to pořád potřeba.";
constexpr std::string_view STALE_FIX =
    "Tah se mezitím změnil nebo přibyl jiný. Zkontroluj list a oprav tah znovu, jestli je to pořád potřeba.";
constexpr std::string_view ENDED_MEANWHILE =
    "Hra byla mezitím ukončena. Nic se nezměnilo; chceš-li v ní přesto pokračovat, pošli to znovu.";

// The usual scores of a turn, which the entry page's buttons add to the number field.
constexpr std::array<int, 8> QUICK_POINTS = {50, 100, 150, 200, 250, 300, 500, 1000};

// Fields for new names on the page as sent; its script keeps one empty field
// and adds the next as the last one fills, so this many serve a page without script.
constexpr int NAME_FIELDS = 8;

Response _to_game(const App& app, std::int64_t game_id, Params query = {}) {
  return redirect(game_url(app, game_id, std::move(query)));
}

// The quick-entry buttons, made once: the points they add and their labels,
// written out (through the template's filter each would be a template parsed
// anew, on every poll of every phone).
const Data& _quick_buttons() {
  static const Data buttons = [] {
    data list(data::type::list);
    for (const auto points : QUICK_POINTS) {
      data button;
      button["add"] = std::to_string(points);
      button["label"] = cislo(points);
      list.push_back(std::move(button));
    }
    return list;
  }();
  return buttons;
}

// Whether the entry page shows every round (`vse` 1 in its query, or in the
// correction form that came from such a page), so that any turn of a long
// game can be tapped and corrected; otherwise the newest BOARD_ROUNDS.
bool _every_round(const Request& request) {
  return param(request.query, "vse") == "1" || param(request.form, "vse") == "1";
}

// The entry page's values: the page model, every cell leading to its
// correction, and the points of the quick-entry buttons.
Data _entry_values(const Request& request, StoredGame stored) {
  const bool every = _every_round(request);
  Data values =
      model_data(page_model(std::move(stored), every ? std::numeric_limits<std::size_t>::max() : BOARD_ROUNDS));
  values["quick"] = Data(_quick_buttons());
  values["vse"] = every;
  values["more"] = !every;  // the sheet offers the rounds left out
  return values;
}

// The stored turn at the position (counted from 1) that the query field
// `name` gives, as "Marie 300"; nothing for another text or a turn not stored.
std::optional<std::size_t> _told_turn(const Request& request, std::string_view name, const core::Game& game) {
  const auto field = param(request.query, name);
  const auto position = field ? text::parse_whole(*field) : std::nullopt;
  if (!position || *position < 1 || static_cast<std::size_t>(*position) > game.turns().size()) return std::nullopt;
  return static_cast<std::size_t>(*position);
}

std::string _named(const core::Turn& turn) { return turn.player + " " + cislo(turn.value); }

// A short mark of one turn as it is now (the game, its place or id, who played
// it, in which round, when, its value) and of what a notice adds: a notice
// carries it and shows only while the turn is still that turn, since a place
// or an id alone comes back for the next turn entered after an undo.
std::string _pin(std::int64_t game_id, std::int64_t key, const core::Turn& turn, std::string_view extra = {}) {
  const std::string what = std::to_string(game_id) + '|' + std::to_string(key) + '|' + turn.player + '|' +
                           std::to_string(turn.round) + '|' + storage::stored_time(turn.at) + '|' +
                           std::to_string(turn.value) + '|' + std::string(extra);
  const std::uint64_t hash = text::fnv1a(what);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string pin;
  for (int shift = 60; shift >= 32; shift -= 4) pin += HEX[(hash >> shift) & 0xf];
  return pin;
}

// The query of a notice about the turn at `position` (from 1) of the game.
Params _told_query(std::string_view name, std::int64_t game_id, const core::Game& game, std::size_t position) {
  return {{std::string(name), std::to_string(position)},
          {"t", _pin(game_id, static_cast<std::int64_t>(position), game.turns()[position - 1])}};
}

// The turn a notice of the query names, while its pin still holds.
std::optional<std::size_t> _pinned_turn(const Request& request, std::string_view name, const core::Game& game) {
  const auto position = _told_turn(request, name, game);
  if (!position) return std::nullopt;
  const auto pin = _pin(request.game_id(), static_cast<std::int64_t>(*position), game.turns()[*position - 1]);
  return param(request.query, "t") == pin ? position : std::nullopt;
}

// "Marie, 3. kolo: 350 → 300": the correction that `opraveno` (the turn's id),
// `z` (its value before) and the pin name, while the turn is still as corrected.
std::string _told_fix(const Request& request, const core::Game& game, const std::vector<std::int64_t>& ids) {
  const auto id = text::parse_whole(param(request.query, "opraveno").value_or(""));
  const auto was = text::parse_whole(param(request.query, "z").value_or(""));
  const auto found = id ? std::find(ids.begin(), ids.end(), *id) : ids.end();
  if (!was || found == ids.end() || found - ids.begin() >= static_cast<std::ptrdiff_t>(game.turns().size())) return "";
  const core::Turn& turn = game.turns()[static_cast<std::size_t>(found - ids.begin())];
  if (param(request.query, "t") != _pin(request.game_id(), *id, turn, std::to_string(*was))) return "";
  return turn.player + ", " + std::to_string(turn.round) + ". kolo: " + cislo(*was) + " → " + cislo(turn.value);
}

// What the post that led here did, told on the phone that sent it: the turn it
// stored (`zapsano`, with the undo of exactly that turn while it is the newest),
// the turn it repeated (`opakovano`) or the turn it corrected (`opraveno`),
// each only while that turn is as it was then.
void _put_told(const Request& request, const StoredGame& stored, Data& values) {
  const core::Game& game = stored.game;
  values["zapsano"] = false;
  if (const auto booked = _pinned_turn(request, "zapsano", game)) {
    data told;
    told["turn"] = _named(game.turns()[*booked - 1]);
    told["turns"] = std::to_string(*booked);
    told["newest"] = *booked == game.turns().size();
    values["zapsano"] = std::move(told);
  }
  const auto repeated = _pinned_turn(request, "opakovano", game);
  values["opakovano"] = text_or_false(repeated ? _named(game.turns()[*repeated - 1]) : "");
  values["opraveno"] = text_or_false(_told_fix(request, game, stored.turn_ids));
}

// The correction form for the turn that `oprava` (a turn's id) names: who
// played it, in which round, its value and the count and status the page
// showed; false for a turn the game does not have.
Data _fix_form(const Request& request, const StoredGame& stored) {
  const auto id = text::parse_whole(param(request.query, "oprava").value_or(""));
  const auto found = id ? std::find(stored.turn_ids.begin(), stored.turn_ids.end(), *id) : stored.turn_ids.end();
  if (found == stored.turn_ids.end()) return data(false);
  const core::Turn& turn = stored.game.turns()[static_cast<std::size_t>(found - stored.turn_ids.begin())];
  data form;
  form["turn"] = std::to_string(*id);
  form["player"] = turn.player;
  form["round"] = std::to_string(turn.round);
  form["was"] = std::to_string(turn.value);
  form["was_text"] = cislo(turn.value);
  return form;
}


// How many turns the page that sent the form showed (its hidden field
// `turns`); nothing when the form has no such field (another client, an old
// page), BadRequest when it is not a whole number of at least 0.
std::optional<std::size_t> _seen_turns(const Request& request) {
  const auto field = param(request.form, "turns");
  if (!field) return std::nullopt;
  const auto seen = text::parse_whole(*field);
  if (!seen || *seen < 0) throw BadRequest("turns: " + *field);
  return static_cast<std::size_t>(*seen);
}

// A guarded post (one that carries `turns`) into a game abandoned since its
// page showed it otherwise: nobody revives an ended game without having seen
// it ended. A page that showed it abandoned (`stav` "opuštěno") goes on.
bool _ended_meanwhile(const Request& request, const storage::GameRow& row, bool guarded) {
  return guarded && row.status == storage::STATUS_ABANDONED && param(request.form, "stav") != storage::STATUS_ABANDONED;
}

// The post repeats the newest turn (a double tap, a browser's retry): its page
// showed one turn less, and the newest turn has the posted value and was made
// by the player on turn at that count.
bool _repeats_newest(const core::Game& game, std::size_t seen, std::int64_t value) {
  if (seen + 1 != game.turns().size() || game.turns().back().value != value) return false;
  core::Game before = game;
  before.undo();
  return before.current_player() == game.turns().back().player;
}

}  // namespace

std::string game_url(const App& app, std::int64_t game_id, Params query) {
  query.emplace_back("game_id", std::to_string(game_id));
  return app.routes.url(&game_view, query);
}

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
  // The newest running game is offered first; the other tables' games below it.
  const auto running = storage::running_games(request.db());
  values["running"] = text_or_false(running.empty() ? "" : std::to_string(running.front().id));
  data others(data::type::list);
  for (std::size_t i = 1; i < running.size(); ++i) {
    const storage::RunningGame& game = running[i];
    data g;
    g["id"] = std::to_string(game.id);
    g["players"] = seated_names(game.seats);
    g["round"] = std::to_string(core::round_after(static_cast<std::size_t>(game.turns), game.seats.size()));
    others.push_back(g);
  }
  values["has_others"] = !others.is_empty_list();
  values["others"] = std::move(others);
  values["final_score"] = std::to_string(core::FINAL_SCORE);
  // The start page asks for no more than the store takes.
  values["name_length"] = std::to_string(storage::MAX_NAME_LENGTH);
  values["most_seats"] = std::to_string(storage::MAX_PLAYERS);
  data fields(data::type::list);
  for (int i = 0; i < NAME_FIELDS; ++i) {
    data field(data::type::object);
    field["spare"] = i > 0;  // the seating script shows one field at a time
    fields.push_back(field);
  }
  values["new_fields"] = std::move(fields);
  values["chyba"] = text_or_false(param(request.query, "chyba").value_or(""));
  return app.page("index.html", values);
}

Response new_game(Request& request, const App& app) {
  std::vector<std::string> names;
  for (auto& name : params(request.form, "player"))
    if (!storage::clean_name(name).empty()) names.push_back(std::move(name));  // the store tidies the rest
  if (names.empty()) return refusal(app.routes.url(&index), NO_PLAYERS);

  std::int64_t target = core::FINAL_SCORE;
  if (const auto field = param(request.form, "final_score"); field && !field->empty()) {
    const auto parsed = text::parse_whole(*field);
    if (!parsed || !core::holds(*parsed)) return refusal(app.routes.url(&index), BAD_TARGET);
    target = *parsed;
  }
  try {
    // A second tap on "Začít hru" leads to the game the first one made.
    return _to_game(app, storage::create_game_once(request.db(), names, target));
  } catch (const storage::InputError& refused) {
    return refusal(app.routes.url(&index), refused.what());
  }
}

Response game_view(Request& request, const App& app) {
  StoredGame stored = shown_game(request, request.game_id());
  Data told;  // read before the game moves into the page model
  _put_told(request, stored, told);
  Data fix = _fix_form(request, stored);
  Data values = _entry_values(request, std::move(stored));
  values["zapsano"] = std::move(told["zapsano"]);
  values["opakovano"] = std::move(told["opakovano"]);
  values["opraveno"] = std::move(told["opraveno"]);
  values["oprava"] = std::move(fix);
  values["chyba"] = text_or_false(param(request.query, "chyba").value_or(""));
  values["vraceno"] = text_or_false(param(request.query, "vraceno").value_or(""));
  // Back must never show an old "Na tahu", nor a refresh an old sheet.
  return uncached(app.page("game.html", values));
}

Response game_fragment(Request& request, const App& app) {
  return uncached(unless_seen(request, app.fragment("game.html", _entry_values(request, shown_game(request, request.game_id()))),
                              {game_topic(request.game_id())}));
}

Response add_turn(Request& request, const App& app) {
  const std::int64_t game_id = request.game_id();
  // One writer at a time from reading the game to storing its turn, so two
  // simultaneous posts never score against the same state.
  storage::begin_write(request.db());
  auto [game, row, seats, ids, rematch] = stored_game(request, game_id);
  const auto seen = _seen_turns(request);
  const auto value = text::parse_whole(param(request.form, "value").value_or(""));
  if (!value) return refusal(game_url(app, game_id), BAD_VALUE);
  if (_ended_meanwhile(request, row, seen.has_value())) return refusal(game_url(app, game_id), ENDED_MEANWHILE);
  // The points were meant for the player on turn at the count the page showed;
  // at any other count they would land on somebody else.
  if (seen && *seen != game.turns().size()) {
    // A repeat stores nothing, but says so: the phone may have meant the next turn.
    if (_repeats_newest(game, *seen, *value))
      return _to_game(app, game_id, _told_query("opakovano", game_id, game, *seen + 1));
    return refusal(game_url(app, game_id), STALE_TURN);
  }
  core::TurnResult result;
  try {
    result = game.add_score(*value);
  } catch (const core::GameOver&) {
    return _to_game(app, game_id);
  } catch (const core::PointsOutOfRange&) {
    return refusal(game_url(app, game_id), BAD_VALUE);
  }
  // Commits the transaction, the turn and a winner's finish together.
  storage::add_turn(request.db(), game_id, result.turn, result.winner);
  // A page that showed the count is told what was stored; another client gets the plain page.
  if (!seen) return _to_game(app, game_id);
  return _to_game(app, game_id, _told_query("zapsano", game_id, game, game.turns().size()));
}

Response undo(Request& request, const App& app) {
  const std::int64_t game_id = request.game_id();
  const auto seen = _seen_turns(request);
  if (!seen) {
    storage::undo_turn(request.db(), game_id);
    return _to_game(app, game_id);
  }
  // The page named the turn it takes back; only that one may go.
  storage::begin_write(request.db());
  const auto [game, row, seats, ids, rematch] = stored_game(request, game_id);
  if (_ended_meanwhile(request, row, true)) return refusal(game_url(app, game_id), ENDED_MEANWHILE);
  if (*seen != game.turns().size()) return refusal(game_url(app, game_id), STALE_UNDO);
  if (game.turns().empty()) return _to_game(app, game_id);
  const core::Turn last = game.turns().back();
  storage::undo_turn(request.db(), game_id);  // commits the transaction
  return _to_game(app, game_id, {{"vraceno", _named(last)}});
}

Response fix(Request& request, const App& app) {
  const std::int64_t game_id = request.game_id();
  // One writer from reading the game to its corrected log: the turn is
  // corrected as the page showed it, or not at all.
  storage::begin_write(request.db());
  const auto [game, row, seats, ids, rematch] = stored_game(request, game_id);
  const auto whole = [&](std::string_view name) {
    const auto field = param(request.form, name);
    const auto number = field ? text::parse_whole(*field) : std::nullopt;
    if (!number) throw BadRequest(std::string(name) + ": " + field.value_or("(none)"));
    return *number;
  };
  const std::int64_t turn = whole("turn"), was = whole("was");
  const auto seen = _seen_turns(request);
  if (!seen) throw BadRequest("turns: (none)");
  // A refusal leads back to the correction of the same turn, with the message.
  // The page goes on showing every round when it did.
  const Params every = _every_round(request) ? Params{{"vse", "1"}} : Params{};
  const auto refused = [&](std::string_view message) {
    Params query = every;
    query.insert(query.end(), {{"oprava", std::to_string(turn)}, {"chyba", std::string(message)}});
    return _to_game(app, game_id, query);
  };
  const auto value = text::parse_whole(param(request.form, "value").value_or(""));
  if (!value) return refused(BAD_VALUE);
  if (_ended_meanwhile(request, row, true)) return refused(ENDED_MEANWHILE);
  const auto found = std::find(ids.begin(), ids.end(), turn);
  if (found == ids.end() || *seen != game.turns().size()) return refused(STALE_FIX);
  const auto position = static_cast<std::size_t>(found - ids.begin());
  if (game.turns()[position].value != was) return refused(STALE_FIX);
  if (*value == was) return _to_game(app, game_id, every);  // nothing to correct
  core::Game fixed = game;
  try {
    fixed = game.corrected(position, *value);
  } catch (const core::EndsEarlier& early) {
    return refused(early.what());
  } catch (const core::PointsOutOfRange&) {
    return refused(BAD_VALUE);
  }
  storage::correct_turns(request.db(), game_id, ids, fixed);  // commits the transaction
  remember_correction(game_id, position, fixed.turns()[position], was);
  Params told = every;
  told.insert(told.end(), {{"opraveno", std::to_string(turn)},
                           {"z", std::to_string(was)},
                           {"t", _pin(game_id, turn, fixed.turns()[position], std::to_string(was))}});
  return _to_game(app, game_id, told);
}

Response abandon(Request& request, const App& app) {
  storage::abandon_game(request.db(), request.game_id());
  return redirect(app.routes.url(&index));
}

}  // namespace web
