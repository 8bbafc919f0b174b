// Game records: creating, reading, rebuilding and scoring games, and the moves
// of a game's status, on a real database file.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "storage.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Builds the distinct names "Hráč 1" up to "Hráč count", so a table of 21 runs into the seat limit
// and not the duplicate check.
std::vector<std::string> _seats(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back("Hráč " + std::to_string(i));
  return names;
}

// Each test gets its own folder and a fresh database. dir is declared before db, so the folder
// exists when db is initialised with connect, and db is destroyed before dir.
class StorageGames : public ::testing::Test {
 protected:
  TempDir dir;
  SQLite::Database db = storage::connect((dir / "velmo.db").string());

  // The table name is pasted into the SQL text, so pass only the fixed table names these tests
  // use.
  int count(const char* table) {
    return db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt();
  }
  // value() throws std::bad_optional_access for a game with no row, so call this only for ids the
  // test has created.
  storage::GameRow row(std::int64_t game) { return storage::game_row(db, game).value(); }
  // A game of Eva and Jan with one turn each, Eva's total 300.
  std::int64_t played_game() {
    const auto game = storage::create_game(db, {"Eva", "Jan"});
    storage::add_turn(db, game, core::Turn{"Eva", 1, 300});
    storage::add_turn(db, game, core::Turn{"Jan", 1, 100});
    return game;
  }
};

TEST_F(StorageGames, NewGameSeatsPlayersInOrderAndRuns) {
  // Each pass stores a new game, so the three targets give ids 1 to 3 and the next game created
  // gets 4. Zero and a negative target are stored as given.
  for (const std::int64_t target : {core::FINAL_SCORE, std::int64_t{0}, std::int64_t{-50}}) {
    // " eva" reads back as "eva", so names are trimmed before they are seated.
    const auto game = storage::create_game(db, {"Jan", " eva", "Šimon"}, target);
    const auto seats = storage::seating(db, game);
    ASSERT_EQ(seats.size(), 3u);
    EXPECT_EQ(seats[0].name, "Jan");
    EXPECT_EQ(seats[1].name, "eva");
    EXPECT_EQ(seats[2].name, "Šimon");
    const auto stored = row(game);
    EXPECT_EQ(stored.final_score, target);
    EXPECT_EQ(stored.status, storage::STATUS_RUNNING);
    // 19 characters is the length of the "2026-08-12T19:05:33" form of a stored time.
    EXPECT_EQ(stored.started_at.size(), 19u);
    EXPECT_EQ(stored.winner_id, std::nullopt);
    EXPECT_EQ(stored.finished_at, "");
    EXPECT_EQ(stored.winner_name, "");
  }
  // Game 1's seats are numbered 0, 1 and 2 in the order the names were passed.
  EXPECT_EQ(db.execAndGet("SELECT group_concat(seat) FROM game_players WHERE game_id = 1").getString(), "0,1,2");
  EXPECT_EQ(storage::create_game(db, {"Eva"}, 500), 4);
}

TEST_F(StorageGames, RefusedGameKeepsThePlayersResolvedBeforeTheRefusal) {
  const struct {
    std::vector<std::string> names;
    const char* message;
    std::vector<std::string> players_after;
  } cases[] = {
      {{"Eva", "Jan", "eva", "Petr"}, "Každý hráč může u stolu sedět jen jednou.", {"Eva", "Jan", "Petr"}},
      {{"Ota", " \t", "Zora"}, "Jméno nesmí být prázdné.", {"Eva", "Jan", "Ota", "Petr"}},
      {{}, "Hra potřebuje alespoň jednoho hráče.", {"Eva", "Jan", "Ota", "Petr"}},
      // The limits refuse before anyone is stored.
      {{"Olga", std::string(61, 'a')}, "Jméno hráče může mít nejvýš 60 znaků.", {"Eva", "Jan", "Ota", "Petr"}},
      {_seats(21), "U stolu může sedět nejvýš 20 hráčů.", {"Eva", "Jan", "Ota", "Petr"}},
  };
  // The cases share one database, so each case's players_after also holds the players stored by
  // earlier cases. In the first case Petr, listed after the duplicate "eva", is still stored. In
  // the second, Ota is stored and Zora is not.
  for (const auto& c : cases) {
    try {
      storage::create_game(db, c.names);
      ADD_FAILURE() << "accepted " << c.message;
    } catch (const storage::InputError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    std::vector<std::string> players;
    for (const auto& player : storage::known_players(db)) players.push_back(player.name);
    EXPECT_EQ(players, c.players_after);
  }
  // No refusal leaves a game or seat row behind, whatever players it kept.
  EXPECT_EQ(count("games"), 0);
  EXPECT_EQ(count("game_players"), 0);
}

// The fourth Turn field is the wipe mark, stored in the reset column. Only the first turn has a
// fraction to lose: 900 ms is cut, so it reads back at the whole second.
TEST_F(StorageGames, LoadedGameHasTheStoredTurnsToWholeSeconds) {
  const auto game = storage::create_game(db, {"Eva", "Jan"}, 500);
  const auto at = storage::parse_stored_time("2026-08-12T19:05:33");
  const std::vector<core::Turn> turns = {
      {"Eva", 1, 0, false, at + 900ms},
      {"Jan", 1, -250, false, at + 1s},
      {"Eva", 2, 0, true, at + 2s},
  };
  for (const auto& turn : turns) storage::add_turn(db, game, turn);
  EXPECT_EQ(db.execAndGet("SELECT at FROM turns ORDER BY id LIMIT 1").getString(), "2026-08-12T19:05:33");

  const core::Game loaded = storage::load_game(db, game);
  EXPECT_EQ(loaded.names(), (std::vector<std::string>{"Eva", "Jan"}));
  EXPECT_EQ(loaded.final_score(), 500);
  std::vector<core::Turn> expected = turns;
  expected[0].at = at;
  EXPECT_EQ(loaded.turns(), expected);
}

// add_turn matches the seated name exactly, so "eva" is refused beside a seated "Eva". A turn for
// missing game 42 is reported as an unseated player, not as a missing game.
TEST_F(StorageGames, MissingGameOrSeatIsNotFound) {
  const auto game = storage::create_game(db, {"Eva"});
  const struct {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { storage::load_game(db, 42); }, "Hra 42 neexistuje."},
      {[&] { storage::add_turn(db, game, core::Turn{"Jan", 1, 10}); }, "Hráč Jan v této hře nehraje."},
      {[&] { storage::add_turn(db, game, core::Turn{"eva", 1, 10}); }, "Hráč eva v této hře nehraje."},
      {[&] { storage::add_turn(db, 42, core::Turn{"Eva", 1, 10}); }, "Hráč Eva v této hře nehraje."},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const storage::NotFound& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // None of the refused calls stored a turn.
  EXPECT_EQ(count("turns"), 0);
  EXPECT_EQ(storage::game_row(db, 42), std::nullopt);
}

// The five games get ids 1 to 5. With 1 and 4 finished and 2 abandoned, the newest running game is
// 5. Once 5 is abandoned too, it is 3.
TEST_F(StorageGames, NewestRunningGameLeavesOutFinishedAndAbandonedOnes) {
  const auto running_game = [](SQLite::Database& db) -> std::optional<std::int64_t> {
    const auto games = storage::running_games(db);
    if (games.empty()) return std::nullopt;
    return games.front().id;
  };
  EXPECT_EQ(running_game(db), std::nullopt);
  for (int i = 0; i < 5; ++i) storage::create_game(db, {"Eva"});
  storage::finish_game(db, 1, "Eva");
  storage::abandon_game(db, 2);
  storage::finish_game(db, 4, "Eva");
  EXPECT_EQ(running_game(db), 5);
  storage::abandon_game(db, 5);
  EXPECT_EQ(running_game(db), 3);
}

TEST_F(StorageGames, RunningGamesAreEveryRunningOneNewestFirstWithSeatsAndTurns) {
  EXPECT_TRUE(storage::running_games(db).empty());
  const auto older = played_game();                           // Eva, Jan: 2 turns
  const auto won = storage::create_game(db, {"Ola"});
  storage::finish_game(db, won, "Ola");
  const auto left = storage::create_game(db, {"Petr"});
  storage::abandon_game(db, left);
  // Eva sits last here and first in the older game, so the seat ids can be compared across the two
  // games.
  const auto newer = storage::create_game(db, {"Jan", "Ola", "Eva"});
  const auto games = storage::running_games(db);
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0].id, newer);
  EXPECT_EQ(games[0].turns, 0);
  std::vector<std::string> seated;
  for (const auto& seat : games[0].seats) seated.push_back(seat.name);
  EXPECT_EQ(seated, (std::vector<std::string>{"Jan", "Ola", "Eva"})) << "in seat order";
  EXPECT_EQ(games[1].id, older);
  EXPECT_EQ(games[1].turns, 2);
  ASSERT_EQ(games[1].seats.size(), 2u);
  // The same id in both seatings shows that seats point at one shared player row, not a copy per
  // game.
  EXPECT_EQ(games[1].seats[0].id, games[0].seats[2].id) << "Eva is one player in both games";
}

// 24 one-player games take ids 1 to 24 and played_game takes 25. The default limit of 20 returns
// ids 25 down to 6. The winner "eva" is resolved by key and shown under the stored name "Eva".
TEST_F(StorageGames, RecentGamesNewestFirstWithCounts) {
  EXPECT_TRUE(storage::recent_games(db).empty());
  for (int i = 0; i < 24; ++i) storage::create_game(db, {"Eva"});
  const auto last = played_game();
  storage::finish_game(db, last, "eva");
  const auto games = storage::recent_games(db);
  ASSERT_EQ(games.size(), 20u);
  EXPECT_EQ(games.front().id, 25);
  EXPECT_EQ(games.back().id, 6);
  EXPECT_EQ(games.front().players, 2);
  EXPECT_EQ(games.front().turns, 2);
  EXPECT_EQ(games.front().winner_name, "Eva");
  EXPECT_EQ(games.front().status, storage::STATUS_FINISHED);
  EXPECT_EQ(games[1].players, 1);
  EXPECT_EQ(games[1].turns, 0);
  EXPECT_EQ(storage::recent_games(db, 3).size(), 3u);
}

// " EVA " is trimmed and matched by key to Eva's row, so get_or_create_player returns that same
// id. After the rename, the game shows the current name, not the one in force at the finish.
TEST_F(StorageGames, FinishRecordsTheWinnerByKeyAndShowsTheCurrentName) {
  const auto game = played_game();
  storage::finish_game(db, game, " EVA ");
  auto stored = row(game);
  EXPECT_EQ(stored.status, storage::STATUS_FINISHED);
  EXPECT_EQ(stored.winner_id, storage::get_or_create_player(db, "Eva"));
  EXPECT_EQ(stored.finished_at.size(), 19u);
  storage::rename_player(db, *stored.winner_id, "Evička");
  EXPECT_EQ(row(game).winner_name, "Evička");

  // A name no seat matches still finishes the game, but with no winner recorded.
  storage::finish_game(db, game, "Nikdo");
  stored = row(game);
  EXPECT_EQ(stored.status, storage::STATUS_FINISHED);
  EXPECT_EQ(stored.winner_id, std::nullopt);
  EXPECT_EQ(stored.winner_name, "");
}

TEST_F(StorageGames, AbandoningKeepsTheWinner) {
  const auto game = played_game();
  storage::finish_game(db, game, "Eva");
  // Backdating finished_at makes the check below show that abandoning stamps a new finish time and
  // keeps the winner.
  db.exec("UPDATE games SET finished_at = '2000-01-01T00:00:00'");
  storage::abandon_game(db, game);
  const auto stored = row(game);
  EXPECT_EQ(stored.status, storage::STATUS_ABANDONED);
  EXPECT_EQ(stored.winner_name, "Eva");
  EXPECT_GT(stored.finished_at, "2000-01-01T00:00:00");
}

// Undo reopens a finished game and clears its winner and time. It also reopens an abandoned game,
// here down to no turns. With no turn left, undo returns false and leaves the status and finish
// time as they were.
TEST_F(StorageGames, UndoRemovesNewestTurnAndReopensTheGame) {
  const auto game = played_game();
  storage::finish_game(db, game, "Eva");
  ASSERT_TRUE(storage::undo_turn(db, game));
  auto stored = row(game);
  EXPECT_EQ(stored.status, storage::STATUS_RUNNING);
  EXPECT_EQ(stored.winner_id, std::nullopt);
  EXPECT_EQ(stored.finished_at, "");
  EXPECT_EQ(storage::load_game(db, game).turns().size(), 1u);

  storage::abandon_game(db, game);
  ASSERT_TRUE(storage::undo_turn(db, game));
  EXPECT_EQ(row(game).status, storage::STATUS_RUNNING);
  EXPECT_TRUE(storage::load_game(db, game).turns().empty());

  storage::abandon_game(db, game);
  EXPECT_FALSE(storage::undo_turn(db, game));
  stored = row(game);
  EXPECT_EQ(stored.status, storage::STATUS_ABANDONED);
  EXPECT_NE(stored.finished_at, "");
}

// The winning turn and the finish are one write: both or neither reach the file.
TEST_F(StorageGames, WinningTurnAndFinishAreCommittedTogether) {
  const auto game = played_game();
  // The fourth argument names the winner, so this turn and the finish go into one write.
  storage::add_turn(db, game, core::Turn{"Eva", 2, 50}, "Eva");
  auto stored = row(game);
  EXPECT_EQ(stored.status, storage::STATUS_FINISHED);
  EXPECT_EQ(stored.winner_name, "Eva");
  EXPECT_NE(stored.finished_at, "");
  EXPECT_EQ(storage::load_game(db, game).turns().size(), 3u);

  // A turn that cannot be stored finishes nothing, and a finish that fails
  // takes its turn back with it.
  ASSERT_TRUE(storage::undo_turn(db, game));
  // Petr is not seated: the turn is refused with NotFound and the game is not finished.
  EXPECT_THROW(storage::add_turn(db, game, core::Turn{"Petr", 2, 50}, "Eva"), storage::NotFound);
  // The temporary trigger lives only on this connection and aborts the status update. The finish
  // fails after the turn's insert, and that insert must be rolled back with it.
  db.exec("CREATE TEMP TRIGGER no_finish BEFORE UPDATE OF status ON games BEGIN SELECT RAISE(ABORT, 'no'); END");
  EXPECT_THROW(storage::add_turn(db, game, core::Turn{"Eva", 2, 50}, "Eva"), SQLite::Exception);
  db.exec("DROP TRIGGER no_finish");
  stored = row(game);
  EXPECT_EQ(stored.status, storage::STATUS_RUNNING);
  EXPECT_EQ(stored.finished_at, "");
  EXPECT_EQ(storage::load_game(db, game).turns().size(), 2u);
}

TEST_F(StorageGames, TurnsAreStoredWhateverTheStatus) {
  const auto game = played_game();
  storage::finish_game(db, game, "Eva");
  storage::add_turn(db, game, core::Turn{"Eva", 2, 50});
  EXPECT_EQ(row(game).status, storage::STATUS_FINISHED);
  EXPECT_EQ(storage::load_game(db, game).turns().size(), 3u);
}

// A correction rewrites values and wipe marks in place and moves the finish
// as the corrected game's winner says; a turn of another game writes nothing.
TEST_F(StorageGames, CorrectionRewritesTheLogInPlaceAndMovesTheFinish) {
  // These are games 1 and 2, which the raw SQL below names by id. The other game's turn is stored
  // first, so it has the lowest turn id.
  const auto game = storage::create_game(db, {"Eva", "Jan"}, 500);
  const auto other = storage::create_game(db, {"Eva", "Jan"}, 500);
  storage::add_turn(db, other, core::Turn{"Eva", 1, 50});
  for (const auto& [player, round, value] : std::vector<std::tuple<std::string, int, int>>{
           {"Eva", 1, 0}, {"Jan", 1, 300}, {"Eva", 2, 0}, {"Jan", 2, 300}})
    storage::add_turn(db, game, core::Turn{player, round, value});
  // correct_turns writes the corrected turns onto these row ids in stored order.
  const auto ids = storage::turn_ids(db, game);
  ASSERT_EQ(ids.size(), 4u);
  storage::finish_game(db, game, "Jan");
  // Kept so the test can show that a correction leaves the turn times alone.
  const std::string at_before = db.execAndGet("SELECT group_concat(at) FROM turns WHERE game_id = 1").getString();
  const auto values = [&] {
    return db.execAndGet("SELECT group_concat(value || ':' || reset) FROM turns WHERE game_id = 1 ORDER BY id")
        .getString();
  };

  // Jan's second 300 becomes 100: nobody has 500 any more.
  storage::correct_turns(db, game, ids, storage::load_game(db, game).corrected(3, 100));
  EXPECT_EQ(values(), "0:0,300:0,0:0,100:0");
  EXPECT_EQ(row(game).status, storage::STATUS_RUNNING);
  EXPECT_EQ(row(game).winner_id, std::nullopt);
  EXPECT_EQ(row(game).finished_at, "");
  EXPECT_EQ(db.execAndGet("SELECT group_concat(at) FROM turns WHERE game_id = 1").getString(), at_before);

  // An abandoned game that the correction does not win stays abandoned.
  storage::abandon_game(db, game);
  // Jan's first turn goes to 200: 200 + 100 = 300, still short of 500, so the abandoned status
  // stays.
  storage::correct_turns(db, game, ids, storage::load_game(db, game).corrected(1, 200));
  EXPECT_EQ(values(), "0:0,200:0,0:0,100:0");
  EXPECT_EQ(row(game).status, storage::STATUS_ABANDONED);

  // 300 for Jan's second turn: he has 500 at the end of round 2, finished now.
  storage::correct_turns(db, game, ids, storage::load_game(db, game).corrected(3, 300));
  EXPECT_EQ(row(game).status, storage::STATUS_FINISHED);
  EXPECT_EQ(row(game).winner_name, "Jan");
  EXPECT_EQ(row(game).finished_at.size(), 19u);

  // Eva's second zero becomes 600: she wins instead, and the game keeps the time it ended.
  db.exec("UPDATE games SET finished_at = '2020-01-01T20:00:00' WHERE id = 1");
  storage::correct_turns(db, game, ids, storage::load_game(db, game).corrected(2, 600));
  EXPECT_EQ(row(game).winner_name, "Eva");
  EXPECT_EQ(row(game).finished_at, "2020-01-01T20:00:00");

  // A turn id of the other game: nothing of the correction is written.
  const std::string before = values();
  // One id from game 2 in the last slot makes the whole correction fail with NotFound. The earlier
  // slots stay unwritten too, and game 2's turn keeps its 50.
  auto foreign = ids;
  foreign[3] = storage::turn_ids(db, other).front();
  EXPECT_THROW(storage::correct_turns(db, game, foreign, storage::load_game(db, game).corrected(0, 50)),
               storage::NotFound);
  EXPECT_EQ(values(), before);
  EXPECT_EQ(db.execAndGet("SELECT value FROM turns WHERE game_id = 2").getInt(), 50);
}

// On a missing id none of these calls throws or creates a row, and undo reports false.
TEST_F(StorageGames, ChangesToAMissingGameDoNothing) {
  storage::finish_game(db, 42, "Eva");
  storage::abandon_game(db, 42);
  EXPECT_FALSE(storage::undo_turn(db, 42));
  EXPECT_EQ(count("games"), 0);
}

}  // namespace
