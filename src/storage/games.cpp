// Game records: the game rows, their seating and the turn log, written as entered.
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "storage.h"
#include "storage/write.h"

namespace storage {

namespace {

std::optional<std::int64_t> _optional_id(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return column.getInt64();
}

// The seated player with exactly this display name: the game was rebuilt from them.
std::optional<std::int64_t> _seated_player(SQLite::Database& db, std::int64_t game_id, const std::string& name) {
  SQLite::Statement seat(db,
                         "SELECT p.id FROM game_players s JOIN players p ON p.id = s.player_id "
                         "WHERE s.game_id = ? AND p.name = ?");
  seat.bind(1, game_id);
  seat.bind(2, name);
  if (!seat.executeStep()) return std::nullopt;
  return seat.getColumn(0).getInt64();
}

// Marks the game finished; the winner is found by key, and a key nobody has
// leaves the game without one. A game already finished keeps its finish time,
// whoever wins it now: the game ended then.
void _finish(SQLite::Database& db, std::int64_t game_id, const std::string& winner_key) {
  SQLite::Statement update(db,
                           "UPDATE games SET status = ?, winner_id = (SELECT id FROM players WHERE key = ?), "
                           "finished_at = CASE WHEN status = ? THEN finished_at ELSE ? END WHERE id = ?");
  update.bind(1, std::string(STATUS_FINISHED));
  update.bind(2, winner_key);
  update.bind(3, std::string(STATUS_FINISHED));
  update.bind(4, now());
  update.bind(5, game_id);
  update.exec();
}

// Puts the game in play again, without winner or finish time; with `from`,
// only a game of that status.
void _reopen(SQLite::Database& db, std::int64_t game_id, std::optional<std::string_view> from = std::nullopt) {
  SQLite::Statement update(db,
                           "UPDATE games SET status = ?, winner_id = NULL, finished_at = NULL "
                           "WHERE id = ? AND (?3 IS NULL OR status = ?3)");
  update.bind(1, std::string(STATUS_RUNNING));
  update.bind(2, game_id);
  if (from) update.bind(3, std::string(*from));
  update.exec();
}

// The ids of the game's players in seat order.
std::vector<std::int64_t> _seat_ids(SQLite::Database& db, std::int64_t game_id) {
  std::vector<std::int64_t> ids;
  for (const Seat& seat : seating(db, game_id)) ids.push_back(seat.id);
  return ids;
}

std::optional<std::int64_t> _newest_turn(SQLite::Database& db, std::int64_t game_id) {
  SQLite::Statement newest(db, "SELECT MAX(id) FROM turns WHERE game_id = ?");
  newest.bind(1, game_id);
  newest.executeStep();
  return _optional_id(newest.getColumn(0));
}

// The players of the names in seat order, each new one created and committed
// on its own; the refusals of create_game.
std::vector<std::int64_t> _seat_players(SQLite::Database& db, const std::vector<std::string>& names) {
  // A game without seats could never be played or shown.
  if (names.empty()) throw InputError("Hra potřebuje alespoň jednoho hráče.");
  // The limits are checked before the first player is stored.
  if (names.size() > MAX_PLAYERS)
    throw InputError("U stolu může sedět nejvýš " + std::to_string(MAX_PLAYERS) + " hráčů.");
  for (const std::string& name : names) fitting_name(name);
  // Each new player is committed as it is resolved, whatever happens to the game.
  std::vector<std::int64_t> ids;
  for (const std::string& name : names) ids.push_back(get_or_create_player(db, name));
  if (std::set<std::int64_t>(ids.begin(), ids.end()).size() != ids.size()) {
    throw InputError("Každý hráč může u stolu sedět jen jednou.");
  }
  return ids;
}

// Inserts a running game of these players in this order; inside the caller's Write.
std::int64_t _insert_game(SQLite::Database& db, const std::vector<std::int64_t>& ids, std::int64_t final_score) {
  SQLite::Statement game(db, "INSERT INTO games (final_score, status, started_at) VALUES (?, ?, ?)");
  game.bind(1, final_score);
  game.bind(2, std::string(STATUS_RUNNING));
  game.bind(3, now());
  game.exec();
  const std::int64_t game_id = db.getLastInsertRowid();
  SQLite::Statement seat(db, "INSERT INTO game_players (game_id, player_id, seat) VALUES (?, ?, ?)");
  for (std::size_t position = 0; position < ids.size(); ++position) {
    seat.bind(1, game_id);
    seat.bind(2, ids[position]);
    seat.bind(3, static_cast<std::int64_t>(position));
    seat.exec();
    seat.reset();
  }
  return game_id;
}

// The newest game, when it is running without a turn, has this target and
// seats exactly these players in this order.
std::optional<std::int64_t> _unplayed_game(SQLite::Database& db, const std::vector<std::int64_t>& ids,
                                           std::int64_t final_score) {
  std::optional<std::int64_t> newest;
  {
    SQLite::Statement query(db,
                            "SELECT g.id FROM games g WHERE g.id = (SELECT MAX(id) FROM games) "
                            "AND g.status = ? AND g.final_score = ? "
                            "AND NOT EXISTS (SELECT 1 FROM turns t WHERE t.game_id = g.id)");
    query.bind(1, std::string(STATUS_RUNNING));
    query.bind(2, final_score);
    if (query.executeStep()) newest = query.getColumn(0).getInt64();
  }
  if (!newest || _seat_ids(db, *newest) != ids) return std::nullopt;
  return newest;
}

}  // namespace

std::int64_t create_game(SQLite::Database& db, const std::vector<std::string>& names,
                         std::int64_t final_score) {
  const std::vector<std::int64_t> ids = _seat_players(db, names);
  Write write(db);
  const std::int64_t game_id = _insert_game(db, ids, final_score);
  write.commit();
  return game_id;
}

std::int64_t create_game_once(SQLite::Database& db, const std::vector<std::string>& names,
                              std::int64_t final_score) {
  const std::vector<std::int64_t> ids = _seat_players(db, names);
  // The look for the same game and the new game are one step for other
  // writers: of two starts at once, the second finds the first one's game.
  Write write(db);
  const std::optional<std::int64_t> same = _unplayed_game(db, ids, final_score);
  const std::int64_t game_id = same ? *same : _insert_game(db, ids, final_score);
  write.commit();
  return game_id;
}

std::optional<GameRow> game_row(SQLite::Database& db, std::int64_t game_id) {
  SQLite::Statement query(db,
                          "SELECT g.id, g.final_score, g.status, g.winner_id, g.started_at, g.finished_at, "
                          "p.name FROM games g LEFT JOIN players p ON p.id = g.winner_id WHERE g.id = ?");
  query.bind(1, game_id);
  if (!query.executeStep()) return std::nullopt;
  return GameRow{query.getColumn(0).getInt64(),  query.getColumn(1).getInt64(),
                 query.getColumn(2).getString(), _optional_id(query.getColumn(3)),
                 query.getColumn(4).getString(), query.getColumn(5).getString(),
                 query.getColumn(6).getString()};
}

std::vector<Seat> seating(SQLite::Database& db, std::int64_t game_id) {
  SQLite::Statement query(db,
                          "SELECT p.id, p.name FROM game_players s JOIN players p ON p.id = s.player_id "
                          "WHERE s.game_id = ? ORDER BY s.seat");
  query.bind(1, game_id);
  std::vector<Seat> seats;
  while (query.executeStep()) seats.push_back({query.getColumn(0).getInt64(), query.getColumn(1).getString()});
  return seats;
}

GameRow existing_game(SQLite::Database& db, std::int64_t game_id) {
  std::optional<GameRow> row = game_row(db, game_id);
  if (!row) throw NotFound("Hra " + std::to_string(game_id) + " neexistuje.");
  return std::move(*row);
}

core::Game load_game(SQLite::Database& db, std::int64_t game_id) { return load_game(db, existing_game(db, game_id)); }

core::Game load_game(SQLite::Database& db, const GameRow& row) { return read_game(db, row).game; }

ReadGame read_game(SQLite::Database& db, const GameRow& row) {
  const std::int64_t game_id = row.id;
  std::vector<Seat> seats = seating(db, game_id);
  std::vector<std::string> names;
  for (const Seat& seat : seats) names.push_back(seat.name);

  SQLite::Statement query(db,
                          "SELECT p.name, t.round, t.value, t.reset, t.at, t.id FROM turns t "
                          "JOIN players p ON p.id = t.player_id WHERE t.game_id = ? ORDER BY t.id");
  query.bind(1, game_id);
  std::vector<core::Turn> turns;
  std::vector<std::int64_t> ids;
  while (query.executeStep()) {
    const SQLite::Column at = query.getColumn(4);
    turns.push_back({query.getColumn(0).getString(), query.getColumn(1).getInt64(),
                     query.getColumn(2).getInt64(), query.getColumn(3).getInt64() != 0,
                     parse_stored_time(std::string_view(at.getText(), static_cast<std::size_t>(at.getBytes())))});
    ids.push_back(query.getColumn(5).getInt64());
  }
  return {core::Game(std::move(names), row.final_score, std::move(turns)), std::move(seats), std::move(ids)};
}

std::optional<std::int64_t> rematch(SQLite::Database& db, std::int64_t game_id) {
  std::vector<std::int64_t> seats = _seat_ids(db, game_id);
  if (seats.empty()) return std::nullopt;
  std::rotate(seats.begin(), seats.begin() + 1, seats.end());
  // The later games that could be it, in the order they were made: same target,
  // not abandoned, the right player first. Ids, not times: the clock of the
  // machine may go back, and a game undone and won again ends after its rematch began.
  SQLite::Statement query(db,
                          "SELECT h.id FROM games g JOIN games h ON h.id > g.id AND h.final_score = g.final_score "
                          "AND h.status <> ? WHERE g.id = ? AND g.status = ? "
                          "AND (SELECT player_id FROM game_players WHERE game_id = h.id ORDER BY seat LIMIT 1) = ? "
                          "ORDER BY h.id");
  query.bind(1, std::string(STATUS_ABANDONED));
  query.bind(2, game_id);
  query.bind(3, std::string(STATUS_FINISHED));
  query.bind(4, seats.front());
  std::vector<std::int64_t> candidates;
  while (query.executeStep()) candidates.push_back(query.getColumn(0).getInt64());
  for (const std::int64_t candidate : candidates)
    if (_seat_ids(db, candidate) == seats) return candidate;
  return std::nullopt;
}

std::vector<RunningGame> running_games(SQLite::Database& db) {
  // One row per seat of a running game. Running games are few, but nothing
  // marks them but their status, so every game is looked at. CROSS JOIN keeps
  // the games outermost: left to choose, SQLite walks every seat of every game
  // and looks its game up, ten times the work on a file of years of games.
  SQLite::Statement query(db,
                          "SELECT g.id, (SELECT COUNT(*) FROM turns t WHERE t.game_id = g.id), p.id, p.name, g.started_at "
                          "FROM games g CROSS JOIN game_players s ON s.game_id = g.id "
                          "CROSS JOIN players p ON p.id = s.player_id "
                          "WHERE g.status = ? ORDER BY g.id DESC, s.seat");
  query.bind(1, std::string(STATUS_RUNNING));
  std::vector<RunningGame> games;
  while (query.executeStep()) {
    const std::int64_t id = query.getColumn(0).getInt64();
    if (games.empty() || games.back().id != id)
      games.push_back({id, {}, query.getColumn(1).getInt64(), query.getColumn(4).getString()});
    games.back().seats.push_back({query.getColumn(2).getInt64(), query.getColumn(3).getString()});
  }
  return games;
}

std::vector<RecentGame> recent_games(SQLite::Database& db, std::int64_t limit) {
  SQLite::Statement query(db,
                          "SELECT g.id, g.final_score, g.status, g.started_at, g.finished_at, p.name, "
                          "(SELECT COUNT(*) FROM game_players s WHERE s.game_id = g.id), "
                          "(SELECT COUNT(*) FROM turns t WHERE t.game_id = g.id), p.id "
                          "FROM games g LEFT JOIN players p ON p.id = g.winner_id "
                          "ORDER BY g.id DESC LIMIT ?");
  query.bind(1, limit);
  std::vector<RecentGame> games;
  while (query.executeStep()) {
    games.push_back({query.getColumn(0).getInt64(), query.getColumn(1).getInt64(),
                     query.getColumn(2).getString(), query.getColumn(3).getString(),
                     query.getColumn(4).getString(), query.getColumn(5).getString(),
                     query.getColumn(6).getInt64(), query.getColumn(7).getInt64(), _optional_id(query.getColumn(8))});
  }
  return games;
}

void add_turn(SQLite::Database& db, std::int64_t game_id, const core::Turn& turn, const std::string& winner) {
  const std::optional<std::int64_t> player_id = _seated_player(db, game_id, turn.player);
  if (!player_id) throw NotFound("Hráč " + turn.player + " v této hře nehraje.");
  const std::string winner_key = winner.empty() ? "" : normalize(winner);

  Write write(db);
  SQLite::Statement insert(db,
                           "INSERT INTO turns (game_id, player_id, round, value, reset, at) "
                           "VALUES (?, ?, ?, ?, ?, ?)");
  insert.bind(1, game_id);
  insert.bind(2, *player_id);
  insert.bind(3, turn.round);
  insert.bind(4, turn.value);
  insert.bind(5, turn.reset ? 1 : 0);
  insert.bind(6, stored_time(turn.at));
  insert.exec();
  // The winning turn and the finish reach the file together: nobody may see a
  // finished game whose turns do not make its winner, or the other way round.
  if (!winner.empty()) _finish(db, game_id, winner_key);
  write.commit();
}

std::vector<std::int64_t> turn_ids(SQLite::Database& db, std::int64_t game_id) {
  SQLite::Statement query(db, "SELECT id FROM turns WHERE game_id = ? ORDER BY id");
  query.bind(1, game_id);
  std::vector<std::int64_t> ids;
  while (query.executeStep()) ids.push_back(query.getColumn(0).getInt64());
  return ids;
}

void correct_turns(SQLite::Database& db, std::int64_t game_id, const std::vector<std::int64_t>& ids,
                   const core::Game& corrected) {
  const std::vector<core::Turn>& turns = corrected.turns();
  if (ids.size() != turns.size()) throw NotFound("Tahy hry " + std::to_string(game_id) + " neodpovídají.");
  const std::string winner = corrected.winner();
  const std::string winner_key = winner.empty() ? "" : normalize(winner);

  Write write(db);
  SQLite::Statement update(db, "UPDATE turns SET value = ?, reset = ? WHERE id = ? AND game_id = ?");
  for (std::size_t k = 0; k < ids.size(); ++k) {
    update.bind(1, turns[k].value);
    update.bind(2, turns[k].reset ? 1 : 0);
    update.bind(3, ids[k]);
    update.bind(4, game_id);
    // A turn of another game, or one gone meanwhile: the whole correction is rolled back.
    if (update.exec() != 1) throw NotFound("Tah " + std::to_string(ids[k]) + " ve hře " + std::to_string(game_id) + " není.");
    update.reset();
  }
  if (!winner.empty()) _finish(db, game_id, winner_key);
  else _reopen(db, game_id, STATUS_FINISHED);  // a win the correction took away
  write.commit();
}

bool undo_turn(SQLite::Database& db, std::int64_t game_id) {
  // The lock before the look-up: a turn posted in between would otherwise be
  // the newest one, and the turn taken back one that is no longer last.
  Write write(db);
  const std::optional<std::int64_t> turn_id = _newest_turn(db, game_id);
  if (!turn_id) {
    write.commit();  // nothing was written; ends the transaction all the same
    return false;
  }
  SQLite::Statement remove(db, "DELETE FROM turns WHERE id = ?");
  remove.bind(1, *turn_id);
  remove.exec();
  _reopen(db, game_id);  // whatever the game was, taking a turn back puts it in play again
  write.commit();
  return true;
}

void finish_game(SQLite::Database& db, std::int64_t game_id, const std::string& winner) {
  const std::string key = normalize(winner);
  Write write(db);
  _finish(db, game_id, key);
  write.commit();
}

void abandon_game(SQLite::Database& db, std::int64_t game_id) {
  Write write(db);
  SQLite::Statement update(db, "UPDATE games SET status = ?, finished_at = ? WHERE id = ?");
  update.bind(1, std::string(STATUS_ABANDONED));
  update.bind(2, now());
  update.bind(3, game_id);
  update.exec();
  write.commit();
}

}  // namespace storage
