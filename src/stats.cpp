#include "stats.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>

#include "core.h"
#include "storage.h"

namespace stats {

namespace {

using Id = std::int64_t;

// Whose games are read: every game, or those that a query of game ids picks
// (the games one player sat in, the games finished in one evening).
struct Scope {
  std::string games;                                  // the query; empty for every game
  std::vector<std::variant<Id, std::string>> values;  // its parameters, in order
  std::optional<Id> player;                           // whose best turns are kept as the turns go by
  explicit operator bool() const { return !games.empty(); }
};

Scope _sat_in(Id player_id) {
  return {"SELECT game_id FROM game_players WHERE player_id = ?", {player_id}, player_id};
}

// The condition that keeps a query to the scope's games, on the column that
// names a row's game; nothing for every game.
std::string _in_scope(const Scope& scope, const std::string& game_column) {
  return scope ? " WHERE " + game_column + " IN (" + scope.games + ")" : "";
}

// Binds the scope's parameters from position `first` on.
void _bind(SQLite::Statement& query, const Scope& scope, int first = 1) {
  for (const auto& value : scope.values) std::visit([&](const auto& v) { query.bind(first++, v); }, value);
}

// A query stepped through SQLite's own calls, for the fold over every turn:
// SQLiteCpp makes an object holding a shared pointer for every value read,
// which over a million turns cost about as much as the reading itself.
class Rows {
 public:
  Rows(SQLite::Database& db, const std::string& sql, const Scope& scope) : db_(db.getHandle()) {
    _check(sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &query_, nullptr));
    int at = 1;
    for (const auto& value : scope.values) {
      if (const Id* id = std::get_if<Id>(&value)) _check(sqlite3_bind_int64(query_, at++, *id));
      else {
        const std::string& text = std::get<std::string>(value);
        _check(sqlite3_bind_text(query_, at++, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
      }
    }
  }
  ~Rows() { sqlite3_finalize(query_); }
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;

  // Steps to the next row; false after the last. Fails as SQLiteCpp does.
  bool next() {
    const int rc = sqlite3_step(query_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) throw SQLite::Exception(db_, rc);
    return false;
  }
  std::int64_t operator[](int column) const { return sqlite3_column_int64(query_, column); }

 private:
  void _check(int rc) const {
    if (rc != SQLITE_OK) throw SQLite::Exception(db_, rc);
  }

  sqlite3* db_;
  sqlite3_stmt* query_ = nullptr;  // finalized by the destructor, or never made when the constructor throws
};

// What one player's turns in one game add up to.
struct Played {
  std::int64_t total = 0;   // since the last wipe
  long double points = 0;   // every value, a wipe's included
  std::int64_t turns = 0;
  std::int64_t wipeouts = 0;
  std::int64_t best = 0;    // the highest value, once there is a turn
  std::int64_t rounds = 0;  // the highest round, once there is a turn
};

struct SeatKey {
  Id game_id;
  Id player_id;
  auto operator<=>(const SeatKey&) const = default;
};

// What each seat's turns add up to, found by game and player without hashing:
// the seats lie by game, and a game's few seats are searched one by one. A
// turn of somebody not seated in its game is kept apart, as its own seat.
class PlayedBySeat {
 public:
  explicit PlayedBySeat(std::vector<SeatKey> seats) : seats_(std::move(seats)), played_(seats_.size()) {}

  // The entry of the seat, made on first use. Quickest when a game's turns come together.
  Played& at(const SeatKey& key) {
    if (game_ != key.game_id) {
      game_ = key.game_id;
      first_ = _first_of(key.game_id);
    }
    for (std::size_t i = first_; i < seats_.size() && seats_[i].game_id == key.game_id; ++i)
      if (seats_[i].player_id == key.player_id) return played_[i];
    return unseated_[key];
  }

  // The entry of the seat, or null when it has no turn and no seat.
  const Played* find(const SeatKey& key) const {
    for (std::size_t i = _first_of(key.game_id); i < seats_.size() && seats_[i].game_id == key.game_id; ++i)
      if (seats_[i].player_id == key.player_id) return &played_[i];
    const auto apart = unseated_.find(key);
    return apart == unseated_.end() ? nullptr : &apart->second;
  }

  // Every seat, by game and seat.
  const std::vector<SeatKey>& seats() const { return seats_; }

  // Calls `visit(seat, played)` for every seat with a turn.
  template <typename Visit>
  void each(Visit visit) const {
    for (std::size_t i = 0; i < seats_.size(); ++i)
      if (played_[i].turns > 0) visit(seats_[i], played_[i]);
    for (const auto& [seat, played] : unseated_) visit(seat, played);
  }

 private:
  std::size_t _first_of(Id game_id) const {
    return static_cast<std::size_t>(
        std::lower_bound(seats_.begin(), seats_.end(), game_id, [](const SeatKey& seat, Id id) { return seat.game_id < id; }) -
        seats_.begin());
  }

  std::vector<SeatKey> seats_;  // by game
  std::vector<Played> played_;  // one per seat
  std::map<SeatKey, Played> unseated_;
  std::optional<Id> game_;  // the game `at` found last, and where its seats begin
  std::size_t first_ = 0;
};

struct TurnRecord {
  Id id = 0;
  Id player_id = 0;
  std::int64_t value = 0;
  Id game_id = 0;
  std::int64_t round = 0;
};

// Everything the statistics need from the turns, from one pass in entry order.
struct Turns {
  PlayedBySeat played;
  std::unordered_map<Id, std::int64_t> rounds;  // game -> its highest round, from the seats' once the turns are read
  std::optional<TurnRecord> best;               // highest value, the first entered of equals
  std::vector<TurnRecord> players_best;         // the scope's player's BEST_TURNS highest, as the page lists them
};

// Puts the turn among the BEST_TURNS highest: highest first, the first entered of equals first.
void _keep_best(std::vector<TurnRecord>& best, const TurnRecord& turn) {
  const auto before = [](const TurnRecord& a, const TurnRecord& b) {
    return a.value != b.value ? a.value > b.value : a.id < b.id;
  };
  if (best.size() == BEST_TURNS && !before(turn, best.back())) return;
  best.insert(std::upper_bound(best.begin(), best.end(), turn, before), turn);
  if (best.size() > BEST_TURNS) best.pop_back();
}

// How one game ended, as far as the figures need to know.
struct GameOutcome {
  bool finished = false;
  std::optional<Id> winner_id;
  std::string finished_at;
  std::string status;
  std::string started_at;
  std::int64_t final_score = 0;
};

// Every seat, by game and seat. Sorted here: SQLite would sort all the seats
// of the file in a temporary tree, as its index of seats is by game and player.
std::vector<SeatKey> _seats(SQLite::Database& db, const Scope& scope) {
  struct Placed {
    SeatKey key;
    std::int64_t seat;
  };
  Rows query(db, "SELECT game_id, player_id, seat FROM game_players" + _in_scope(scope, "game_id"), scope);
  std::vector<Placed> placed;
  while (query.next()) placed.push_back({{query[0], query[1]}, query[2]});
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return std::tie(a.key.game_id, a.seat, a.key.player_id) < std::tie(b.key.game_id, b.seat, b.key.player_id);
  });
  std::vector<SeatKey> seats;
  seats.reserve(placed.size());
  for (const Placed& seat : placed) seats.push_back(seat.key);
  return seats;
}

// Every game's turns in entry order; within one player's scope game by game,
// which the index of a game's turns gives without sorting (the best turn then
// is the first of equals by game, not by entry: only the whole database's
// records use it).
Turns _fold_turns(SQLite::Database& db, const Scope& scope) {
  Turns turns{PlayedBySeat(_seats(db, scope)), {}, std::nullopt, {}};
  // Rowid order: the table's own order, so nothing is sorted. Only the columns
  // the figures need: every column asked for is decoded for every turn.
  Rows query(db,
             "SELECT id, game_id, player_id, round, value, reset FROM turns" + _in_scope(scope, "game_id") +
                 (scope ? " ORDER BY game_id, id" : " ORDER BY id"),
             scope);
  while (query.next()) {
    const Id game_id = query[1];
    const Id player_id = query[2];
    const std::int64_t round = query[3];
    const std::int64_t value = query[4];
    const bool wipe = query[5] == 1;

    Played& played = turns.played.at({game_id, player_id});
    played.total = core::total_after(played.total, value, wipe);
    played.best = played.turns == 0 ? value : std::max(played.best, value);
    played.rounds = played.turns == 0 ? round : std::max(played.rounds, round);
    played.points += value;
    ++played.turns;
    played.wipeouts += wipe;

    if (!turns.best || value > turns.best->value)
      turns.best = TurnRecord{query[0], player_id, value, game_id, round};
    if (scope.player == player_id) _keep_best(turns.players_best, {query[0], player_id, value, game_id, round});
  }
  turns.played.each([&turns](const SeatKey& seat, const Played& played) {
    auto [rounds, fresh] = turns.rounds.try_emplace(seat.game_id, played.rounds);
    if (!fresh) rounds->second = std::max(rounds->second, played.rounds);
  });
  return turns;
}

std::map<Id, GameOutcome> _outcomes(SQLite::Database& db, const Scope& scope) {
  SQLite::Statement query(db, "SELECT id, status = ?, winner_id, finished_at, status, started_at, final_score FROM games" +
                                  _in_scope(scope, "id"));
  query.bind(1, std::string(storage::STATUS_FINISHED));
  _bind(query, scope, 2);
  std::map<Id, GameOutcome> games;
  while (query.executeStep()) {
    GameOutcome& game = games[query.getColumn(0).getInt64()];
    game.finished = query.getColumn(1).getInt() != 0;
    if (!query.getColumn(2).isNull()) game.winner_id = query.getColumn(2).getInt64();
    game.finished_at = query.getColumn(3).getString();
    game.status = query.getColumn(4).getString();
    game.started_at = query.getColumn(5).getString();
    game.final_score = query.getColumn(6).getInt64();
  }
  return games;
}

std::unordered_map<Id, std::string> _names(SQLite::Database& db) {
  SQLite::Statement query(db, "SELECT id, name FROM players");
  std::unordered_map<Id, std::string> names;
  while (query.executeStep()) names.emplace(query.getColumn(0).getInt64(), query.getColumn(1).getString());
  return names;
}

std::int64_t _total(const Turns& turns, const SeatKey& seat) {
  const Played* found = turns.played.find(seat);
  return found == nullptr ? 0 : found->total;
}

// Everything records and careers are computed from, read once.
struct Tables {
  Turns turns;
  std::map<Id, GameOutcome> games;
  std::unordered_map<Id, std::string> names;
  std::string best_turn_at;
};

// The stored time of one turn, looked up by its id: the fold leaves the times
// out, as only a few turns' are shown.
std::string _turn_time(SQLite::Database& db, Id turn_id) {
  SQLite::Statement at(db, "SELECT at FROM turns WHERE id = ?");
  at.bind(1, turn_id);
  return at.executeStep() ? at.getColumn(0).getString() : std::string();
}

Tables _read(SQLite::Database& db, const Scope& scope = {}) {
  const storage::ReadTransaction read(db);  // games, seats and turns of one moment
  Tables t{_fold_turns(db, scope), _outcomes(db, scope), _names(db), {}};
  // The best turn's time is shown only among the records of everybody.
  if (!scope && t.turns.best) t.best_turn_at = _turn_time(db, t.turns.best->id);
  return t;
}

Records _records(const Tables& t) {
  Records records;
  if (const auto& best = t.turns.best)
    records.best_turn = BestTurn{t.names.at(best->player_id), best->player_id, best->value, best->game_id, t.best_turn_at};

  for (const SeatKey& seat : t.turns.played.seats()) {  // by game, then seat: the first of equals stays
    const GameOutcome& game = t.games.at(seat.game_id);
    const std::int64_t total = _total(t.turns, seat);
    if (game.finished && (!records.best_score || total > records.best_score->total))
      records.best_score = BestScore{t.names.at(seat.player_id), seat.player_id, total, seat.game_id, game.finished_at};
  }

  for (const auto& [id, game] : t.games) {  // by id: the lowest of equals stays
    const auto rounds = t.turns.rounds.find(id);
    if (!game.finished || !game.winner_id || rounds == t.turns.rounds.end()) continue;
    if (!records.fastest || rounds->second < records.fastest->rounds)
      records.fastest = Fastest{t.names.at(*game.winner_id), *game.winner_id, id, rounds->second, game.finished_at};
  }
  return records;
}

// Every game's seats with their totals, in seat order.
using GameSeats = std::vector<std::pair<Id, std::int64_t>>;
std::map<Id, GameSeats> _seat_totals(const Tables& t) {
  std::map<Id, GameSeats> games;
  for (const SeatKey& seat : t.turns.played.seats()) games[seat.game_id].emplace_back(seat.player_id, _total(t.turns, seat));
  return games;
}

// A seat's place in its game, as the rules rank it: equal totals share it.
std::int64_t _place(const GameSeats& seats, std::int64_t total) {
  std::vector<std::int64_t> totals;
  totals.reserve(seats.size());
  for (const auto& seat : seats) totals.push_back(seat.second);
  return core::place_among(totals, total);
}

// The careers of everybody seated in `games` (_seat_totals of the same tables).
std::vector<Career> _careers(const Tables& t, const std::map<Id, GameSeats>& games) {
  struct Tally {
    std::int64_t games = 0, wins = 0, places = 0, turns = 0, wipeouts = 0;
    long double points = 0;
  };
  std::map<Id, Tally> tallies;  // by player id, the order equal careers keep

  for (const auto& [game_id, seats] : games) {
    if (!t.games.at(game_id).finished) continue;
    for (const auto& [player_id, total] : seats) {
      Tally& tally = tallies[player_id];
      ++tally.games;
      tally.wins += t.games.at(game_id).winner_id == player_id;
      tally.places += _place(seats, total);
    }
  }

  t.turns.played.each([&](const SeatKey& seat, const Played& played) {
    const auto tally = tallies.find(seat.player_id);
    if (tally == tallies.end() || !t.games.at(seat.game_id).finished) return;
    tally->second.points += played.points;
    tally->second.turns += played.turns;
    tally->second.wipeouts += played.wipeouts;
  });

  std::vector<Career> result;
  for (const auto& [player_id, tally] : tallies) {
    Career career;
    career.name = t.names.at(player_id);
    career.player_id = player_id;
    career.games = tally.games;
    career.wins = tally.wins;
    career.share = static_cast<double>(tally.wins) / static_cast<double>(tally.games);
    career.placing = static_cast<double>(tally.places) / static_cast<double>(tally.games);
    career.per_turn = tally.turns == 0 ? 0.0 : static_cast<double>(tally.points / tally.turns);
    career.wipeouts = tally.wipeouts;
    result.push_back(std::move(career));
  }
  std::stable_sort(result.begin(), result.end(), [](const Career& a, const Career& b) {
    if (a.share != b.share) return a.share > b.share;
    if (a.placing != b.placing) return a.placing < b.placing;
    return a.games > b.games;
  });
  return result;
}

}  // namespace

std::vector<SeatTotal> totals(SQLite::Database& db) {
  const storage::ReadTransaction read(db);
  const Turns turns = _fold_turns(db, {});
  std::vector<SeatTotal> result;
  for (const SeatKey& seat : turns.played.seats()) result.push_back({seat.game_id, seat.player_id, _total(turns, seat)});
  return result;
}

std::int64_t rounded(double figure) {
  constexpr double LIMIT = 0x1p63;  // 2^63: the first value past the largest total
  if (figure >= LIMIT) return std::numeric_limits<std::int64_t>::max();
  if (figure <= -LIMIT) return std::numeric_limits<std::int64_t>::min();
  return std::llround(figure);
}

Records records(SQLite::Database& db) { return _records(_read(db)); }

std::vector<Career> careers(SQLite::Database& db) {
  const Tables t = _read(db);
  return _careers(t, _seat_totals(t));
}

Player player(SQLite::Database& db, std::int64_t player_id) {
  const storage::ReadTransaction read(db);  // the figures, the games and the best turns of one moment
  Player p{player_id, storage::existing_player(db, player_id), std::nullopt, {}, {}, {}};
  const Scope scope = _sat_in(player_id);
  const Tables t = _read(db, scope);
  // The careers of everybody in these games; the player's own is complete,
  // as every game of theirs is read.
  const auto games = _seat_totals(t);
  for (Career& career : _careers(t, games))
    if (career.player_id == player_id) p.career = std::move(career);

  std::unordered_map<Id, std::size_t> rival_at;  // player -> their row in p.rivals
  for (auto game = games.rbegin(); game != games.rend(); ++game) {  // newest first
    const auto& [game_id, seats] = *game;
    const GameOutcome& outcome = t.games.at(game_id);
    const std::int64_t total = _total(t.turns, {game_id, player_id});
    p.games.push_back({game_id, outcome.status, outcome.started_at, outcome.finished_at, outcome.final_score, total,
                       _place(seats, total), outcome.winner_id,
                       outcome.winner_id ? t.names.at(*outcome.winner_id) : std::string()});
    if (!outcome.finished) continue;
    for (const auto& [other, their_total] : seats) {
      if (other == player_id) continue;
      const auto [at, first_meeting] = rival_at.try_emplace(other, p.rivals.size());
      if (first_meeting) p.rivals.push_back({other, t.names.at(other), 0, 0});
      Rival& rival = p.rivals[at->second];
      ++rival.games;
      rival.ahead += total > their_total;  // a better place is a higher total; equal totals share one
    }
  }

  for (const TurnRecord& turn : t.turns.players_best)
    p.best_turns.push_back({turn.value, turn.game_id, turn.round, _turn_time(db, turn.id)});
  return p;
}

std::vector<EveningRow> evening(SQLite::Database& db, core::LocalTime at) {
  using namespace std::chrono;
  // The evening's span: from EVENING_STARTS o'clock of its date to the same hour of the next day.
  const auto start = floor<days>(at - hours{EVENING_STARTS}) + hours{EVENING_STARTS};
  const Scope scope{"SELECT id FROM games WHERE status = ? AND finished_at >= ? AND finished_at < ?",
                    {std::string(storage::STATUS_FINISHED), storage::stored_time(start),
                     storage::stored_time(start + days{1})},
                    std::nullopt};
  const Tables t = _read(db, scope);

  std::map<Id, EveningRow> rows;  // by player id, the order equals keep
  for (const auto& [game_id, seats] : _seat_totals(t)) {
    const GameOutcome& outcome = t.games.at(game_id);
    for (const auto& [player_id, total] : seats) {
      EveningRow& row = rows[player_id];
      row.player_id = player_id;
      row.name = t.names.at(player_id);
      ++row.games;
      row.wins += outcome.winner_id == player_id;
      row.points = core::add_to_total(row.points, total);
      const Played* played = t.turns.played.find({game_id, player_id});
      if (played != nullptr && played->turns > 0)
        row.best_turn = std::max(row.best_turn.value_or(played->best), played->best);
    }
  }
  std::vector<EveningRow> result;
  for (auto& [id, row] : rows) result.push_back(std::move(row));
  std::stable_sort(result.begin(), result.end(), [](const EveningRow& a, const EveningRow& b) {
    return a.wins != b.wins ? a.wins > b.wins : a.points > b.points;
  });
  return result;
}

Overview overview(SQLite::Database& db) {
  const Tables t = _read(db);
  return {_records(t), _careers(t, _seat_totals(t))};
}

}  // namespace stats
