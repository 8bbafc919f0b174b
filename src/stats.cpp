#include "stats.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <string>

#include "storage.h"

namespace stats {

// One pass over the turns finds each pair's newest wipe; a second pass, joined
// to it, groups the turns by game and player once, summing what came after the
// wipe (and, for the careers, every turn); the seats are joined last so that a
// seat without turns still gets its 0. Summing per seat instead would read a
// game's turns once for every seat.
const char* const TOTALS = R"(
WITH last_reset AS (
  SELECT game_id, player_id, MAX(id) AS reset_id
  FROM turns
  WHERE reset = 1
  GROUP BY game_id, player_id
),
played AS (
  SELECT t.game_id, t.player_id,
         SUM(CASE WHEN lr.reset_id IS NULL OR t.id > lr.reset_id THEN t.value ELSE 0 END) AS total,
         COUNT(*) AS turns, TOTAL(t.value) AS points, SUM(t.reset = 1) AS wipeouts
  FROM turns AS t
  LEFT JOIN last_reset AS lr ON lr.game_id = t.game_id AND lr.player_id = t.player_id
  GROUP BY t.game_id, t.player_id
),
totals AS (
  SELECT seat.game_id, seat.player_id, COALESCE(played.total, 0) AS total
  FROM game_players AS seat
  LEFT JOIN played ON played.game_id = seat.game_id AND played.player_id = seat.player_id
))";

namespace {

const char* const BEST_TURN = R"(
SELECT p.name, t.value, t.game_id, t.at
FROM turns AS t JOIN players AS p ON p.id = t.player_id
WHERE t.value = (SELECT MAX(value) FROM turns)
ORDER BY t.id
LIMIT 1)";

// Equal best totals: the earliest game, then the earlier seat.
const char* const BEST_SCORE = R"(
SELECT p.name, tot.total, g.id, g.finished_at
FROM totals AS tot
JOIN games AS g ON g.id = tot.game_id
JOIN game_players AS seat ON seat.game_id = tot.game_id AND seat.player_id = tot.player_id
JOIN players AS p ON p.id = tot.player_id
WHERE g.status = ?1
ORDER BY tot.total DESC, g.id, seat.seat
LIMIT 1)";

const char* const FASTEST = R"(
SELECT p.name, g.id, MAX(t.round) AS rounds, g.finished_at
FROM games AS g
JOIN turns AS t ON t.game_id = g.id
JOIN players AS p ON p.id = g.winner_id
WHERE g.status = ?1 AND g.winner_id IS NOT NULL
GROUP BY g.id
ORDER BY rounds, g.id
LIMIT 1)";

// Seats ranked within each finished game, then grouped per player; the turn
// figures come from the per-game sums of the prelude, so the turns are read
// no more than the totals need.
const char* const CAREERS = R"(,
ranked AS (
  SELECT tot.player_id,
         g.winner_id IS tot.player_id AS won,
         RANK() OVER (PARTITION BY tot.game_id ORDER BY tot.total DESC) AS place
  FROM totals AS tot JOIN games AS g ON g.id = tot.game_id
  WHERE g.status = ?1
),
seated AS (
  SELECT player_id, COUNT(*) AS games, SUM(won) AS wins, AVG(place) AS placing
  FROM ranked
  GROUP BY player_id
),
turned AS (
  SELECT pl.player_id, SUM(pl.points) / SUM(pl.turns) AS per_turn, SUM(pl.wipeouts) AS wipeouts
  FROM played AS pl JOIN games AS g ON g.id = pl.game_id
  WHERE g.status = ?1
  GROUP BY pl.player_id
)
SELECT p.name, s.games, s.wins, s.placing,
       COALESCE(tu.per_turn, 0.0) AS per_turn, COALESCE(tu.wipeouts, 0) AS wipeouts
FROM seated AS s
JOIN players AS p ON p.id = s.player_id
LEFT JOIN turned AS tu ON tu.player_id = s.player_id
ORDER BY s.player_id)";

SQLite::Statement _finished_query(SQLite::Database& db, const std::string& sql) {
  SQLite::Statement query(db, sql);
  query.bind(1, std::string(storage::STATUS_FINISHED));
  return query;
}

std::optional<BestTurn> _best_turn(SQLite::Database& db) {
  SQLite::Statement query(db, BEST_TURN);
  if (!query.executeStep()) return std::nullopt;
  return BestTurn{query.getColumn(0).getString(), query.getColumn(1).getInt64(),
                  query.getColumn(2).getInt64(), query.getColumn(3).getString()};
}

std::optional<BestScore> _best_score(SQLite::Database& db) {
  auto query = _finished_query(db, std::string(TOTALS) + BEST_SCORE);
  if (!query.executeStep()) return std::nullopt;
  return BestScore{query.getColumn(0).getString(), query.getColumn(1).getInt64(),
                   query.getColumn(2).getInt64(), query.getColumn(3).getString()};
}

std::optional<Fastest> _fastest(SQLite::Database& db) {
  auto query = _finished_query(db, FASTEST);
  if (!query.executeStep()) return std::nullopt;
  return Fastest{query.getColumn(0).getString(), query.getColumn(1).getInt64(),
                 query.getColumn(2).getInt64(), query.getColumn(3).getString()};
}

}  // namespace

Records records(SQLite::Database& db) {
  return Records{_best_turn(db), _best_score(db), _fastest(db)};
}

std::vector<Career> careers(SQLite::Database& db) {
  auto query = _finished_query(db, std::string(TOTALS) + CAREERS);
  std::vector<Career> result;
  while (query.executeStep()) {
    Career career;
    career.name = query.getColumn(0).getString();
    career.games = query.getColumn(1).getInt64();
    career.wins = query.getColumn(2).getInt64();
    career.share = static_cast<double>(career.wins) / static_cast<double>(career.games);
    career.placing = query.getColumn(3).getDouble();
    career.per_turn = query.getColumn(4).getDouble();
    career.wipeouts = query.getColumn(5).getInt64();
    result.push_back(std::move(career));
  }
  std::stable_sort(result.begin(), result.end(), [](const Career& a, const Career& b) {
    if (a.share != b.share) return a.share > b.share;
    if (a.placing != b.placing) return a.placing < b.placing;
    return a.games > b.games;
  });
  return result;
}

}  // namespace stats
