#include "stats.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <string>
#include <utility>

#include "storage.h"

namespace stats {

// The turns are grouped by game and player once (the one pass that has to read
// them all); only a pair that was wiped reads its game's turns again, from the
// index and only those after its newest wipe. The seats are joined last so that
// a seat without turns still gets its 0. `played` also carries the figures the
// careers and the fastest win need, so that nothing reads the turns again.
const char* const TOTALS = R"(
WITH played AS (
  SELECT game_id, player_id, MAX(CASE WHEN reset = 1 THEN id END) AS reset_id,
         SUM(value) AS points, COUNT(*) AS turns, SUM(reset = 1) AS wipeouts, MAX(round) AS rounds
  FROM turns NOT INDEXED  -- the grouping sorts anyway: read the table in order, not through the index
  GROUP BY game_id, player_id
),
last_reset AS (
  SELECT game_id, player_id, reset_id FROM played WHERE reset_id IS NOT NULL
),
totals AS (
  SELECT seat.game_id, seat.player_id,
         CASE WHEN lr.reset_id IS NULL THEN COALESCE(pl.points, 0)
              ELSE (SELECT COALESCE(SUM(t.value), 0) FROM turns AS t
                    WHERE t.game_id = seat.game_id AND t.id > lr.reset_id AND t.player_id = seat.player_id)
         END AS total
  FROM game_players AS seat
  LEFT JOIN played AS pl ON pl.game_id = seat.game_id AND pl.player_id = seat.player_id
  LEFT JOIN last_reset AS lr ON lr.game_id = seat.game_id AND lr.player_id = seat.player_id
))";

namespace {

const char* const BEST_TURN = R"(
SELECT p.name, t.value, t.game_id, t.at
FROM turns AS t JOIN players AS p ON p.id = t.player_id
WHERE t.value = (SELECT MAX(value) FROM turns)
ORDER BY t.id
LIMIT 1)";

// Both from one statement, so that the turns are grouped once: the best final
// total (on a tie the earliest game, then the earlier seat) and the finished
// game with a winner and the fewest rounds (on a tie the lowest id). A game
// without turns has no `played` rows and so no rounds.
const char* const FINISHED_RECORDS = R"(,
best_score AS (
  SELECT p.name, tot.total AS figure, g.id AS game_id, g.finished_at
  FROM totals AS tot
  JOIN games AS g ON g.id = tot.game_id
  JOIN game_players AS seat ON seat.game_id = tot.game_id AND seat.player_id = tot.player_id
  JOIN players AS p ON p.id = tot.player_id
  WHERE g.status = ?1
  ORDER BY tot.total DESC, g.id, seat.seat
  LIMIT 1
),
fastest AS (
  SELECT p.name, MAX(pl.rounds) AS figure, g.id AS game_id, g.finished_at
  FROM games AS g
  JOIN played AS pl ON pl.game_id = g.id
  JOIN players AS p ON p.id = g.winner_id
  WHERE g.status = ?1
  GROUP BY g.id
  ORDER BY figure, g.id
  LIMIT 1
)
SELECT 'best_score' AS entry, * FROM best_score
UNION ALL
SELECT 'fastest', * FROM fastest)";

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
  SELECT pl.player_id, TOTAL(pl.points) / SUM(pl.turns) AS per_turn, SUM(pl.wipeouts) AS wipeouts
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

}  // namespace

Records records(SQLite::Database& db) {
  Records records{_best_turn(db), std::nullopt, std::nullopt};
  auto query = _finished_query(db, std::string(TOTALS) + FINISHED_RECORDS);
  while (query.executeStep()) {
    const std::string entry = query.getColumn(0).getString();
    std::string name = query.getColumn(1).getString();
    const std::int64_t figure = query.getColumn(2).getInt64();
    const std::int64_t game_id = query.getColumn(3).getInt64();
    std::string finished_at = query.getColumn(4).getString();
    if (entry == "best_score") {
      records.best_score = BestScore{std::move(name), figure, game_id, std::move(finished_at)};
    } else {
      records.fastest = Fastest{std::move(name), game_id, figure, std::move(finished_at)};
    }
  }
  return records;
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
