// The player registry: matching names by key, the list of known players,
// renaming and merging, on a real database file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstddef>
#include <string>
#include <vector>

#include "storage.h"
#include "temp_dir.h"

namespace {

// Expected message of the InputError for a name whose cleaned form is longer than 60 characters;
// the 61-character and the very long cases both share it.
const std::string TOO_LONG = "Jméno hráče může mít nejvýš 60 znaků.";

// A name that cleans to `count` characters, every tenth a space and the
// others of two bytes each, with runs of white space inside and around it.
std::string _name_of(std::size_t count) {
  // Each call starts with two leading spaces and a two-byte "Ž". Those spaces, the tabs inside and
  // the closing space plus no-break space must all be trimmed or collapsed for the count to hold.
  std::string name = "  Ž";
  // Every i with i % 10 == 9 adds a run that cleans to one space, except on the final position. So
  // _name_of(60) gets spaces at i = 9, 19, 29, 39 and 49, which is five spaces and 55 two-byte
  // letters. _name_of(61) also gets one at i = 59, which makes six.
  for (std::size_t i = 1; i < count; ++i) name += i % 10 == 9 && i + 1 < count ? "\t\t " : "ž";
  return name + " \u00A0";
}

class StoragePlayers : public ::testing::Test {
 protected:
  TempDir dir;
  // The database is declared after dir, so the temporary folder exists before the file is opened
  // and is removed only after the connection closes.
  SQLite::Database db = storage::connect((dir / "velmo.db").string());

  std::vector<std::string> known_names() {
    std::vector<std::string> names;
    // Keeps only the names, in the order known_players returns them, so the tests can compare
    // ordering directly.
    for (const auto& player : storage::known_players(db)) names.push_back(player.name);
    return names;
  }
};

TEST(StorageNames, CleaningCollapsesAndTrimsUnicodeWhiteSpace) {
  const struct {
    const char* raw;
    const char* cleaned;
  } cases[] = {
      {"  Jan   Novák \t", "Jan Novák"},
      {"Jan\u00A0\u2003\u3000Novák", "Jan Novák"},
      {"\u0085\u2028Eva\u202F\u205F", "Eva"},
      {"\x1C" "Eva\r\n", "Eva"},
      {"Jan\u200BNovák", "Jan\u200BNovák"},  // zero-width space is not white space
      {"Eva\xC0\xA0", "Eva\xC0\xA0"},         // an overlong space is a broken byte, not a space
      {"Eva\xFF  x", "Eva\xFF x"},
      {" \t\u00A0 ", ""},
  };
  // Streaming the raw input names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(storage::clean_name(c.raw), c.cleaned) << c.raw;
}

TEST(StorageNames, KeyIsCleanedAndFullyCaseFolded) {
  // Full case folding turns "ß" into "ss", so both spellings share one key once the surrounding
  // spaces are cleaned away.
  EXPECT_EQ(storage::normalize(" Straße "), storage::normalize("STRASSE"));
  EXPECT_EQ(storage::normalize("ŠÁRKA"), "šárka");
  // A combining acute accent and a precomposed "é" stay different keys.
  EXPECT_NE(storage::normalize("Cafe\u0301"), storage::normalize("Café"));  // folding only, no normalisation
}

TEST_F(StoragePlayers, FormsOfOneNameAreOnePlayerUnderTheFirstForm) {
  // The stored name is the cleaned form of this first call, "Eva", whatever forms follow.
  const auto id = storage::get_or_create_player(db, " Eva ");
  for (const char* form : {"Eva", "eva", "EVA", "\tEva", "Eva\t", "\u00A0Eva", "Eva\u00A0", "  eVa  "}) {
    EXPECT_EQ(storage::get_or_create_player(db, form), id) << form;
  }
  EXPECT_EQ(known_names(), std::vector<std::string>{"Eva"});

  const auto jan = storage::get_or_create_player(db, "Jan   Novák");
  EXPECT_EQ(storage::get_or_create_player(db, "jan novák"), jan);
  // Collapsing keeps one space between words and never removes it, so "JanNovák" is another
  // player.
  EXPECT_NE(storage::get_or_create_player(db, "JanNovák"), jan);
  EXPECT_EQ(storage::get_or_create_player(db, "STRASSE"), storage::get_or_create_player(db, "Straße"));
}

TEST_F(StoragePlayers, BlankOrBrokenNameIsRefusedAndCreatesNothing) {
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {"", "Jméno nesmí být prázdné."},
      {" \t\u00A0\u3000 ", "Jméno nesmí být prázdné."},
      {"Eva\xFF", "Jméno není platný text."},
      {_name_of(61).c_str(), TOO_LONG.c_str()},
      {std::string(65529, 'a').c_str(), TOO_LONG.c_str()},
  };
  // ADD_FAILURE is reached only when the call returns normally. A refused name must raise
  // InputError with exactly the listed message.
  for (const auto& c : cases) {
    try {
      storage::get_or_create_player(db, c.name);
      ADD_FAILURE() << "accepted " << c.name;
    } catch (const storage::InputError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
  // Not one refused name left a row behind.
  EXPECT_TRUE(storage::known_players(db).empty());
  // The limit counts characters of the cleaned name, not bytes or white space.
  const std::string longest = storage::clean_name(_name_of(60));
  // Worked case: 55 letters of two bytes plus 5 one-byte spaces give 115 bytes for 60 characters.
  EXPECT_EQ(longest.size(), 60 * 2 - 5);  // five spaces of one byte
  storage::get_or_create_player(db, _name_of(60));
  EXPECT_EQ(known_names(), std::vector<std::string>{longest});
}

TEST_F(StoragePlayers, KnownPlayersRecentFirstThenByNameIgnoringAsciiCase) {
  for (const char* name : {"Šimon", "eva", "Adam", "Bára", "Zdeněk"}) storage::get_or_create_player(db, name);
  // None has played yet, so all fall back to name order with ASCII case ignored. "eva" sorts among
  // the capitals, while "Šimon" starts with a non-ASCII byte and lands after "Zdeněk".
  EXPECT_EQ(known_names(), (std::vector<std::string>{"Adam", "Bára", "eva", "Zdeněk", "Šimon"}));

  // create_game registers unknown names itself, and "eva" matches the existing player.
  const auto first = storage::create_game(db, {"eva"});
  storage::add_turn(db, first, core::Turn{"eva", 1, 100, false, storage::parse_stored_time("2026-08-12T19:00:00")});
  storage::abandon_game(db, first);  // turns of an abandoned game count too
  const auto second = storage::create_game(db, {"Zdeněk"});
  storage::add_turn(db, second, core::Turn{"Zdeněk", 1, 100, false, storage::parse_stored_time("2026-08-12T20:00:00")});

  const auto players = storage::known_players(db);
  // Players with turns come first, latest turn first. The others keep their name order.
  EXPECT_EQ(known_names(), (std::vector<std::string>{"Zdeněk", "eva", "Adam", "Bára", "Šimon"}));
  EXPECT_EQ(players[0].last_played, "2026-08-12T20:00:00");
  EXPECT_EQ(players[1].last_played, "2026-08-12T19:00:00");
  // A player with no turn has an empty last_played.
  EXPECT_EQ(players[2].last_played, "");
}

// The order SQLite itself gives for the rule: latest turn first (MAX over the
// text of the stored times), never-played last, equals by name under NOCASE.
TEST_F(StoragePlayers, KnownPlayersMatchSqlitesOwnOrderForTiesCaseAndLateEntries) {
  // Names that byte order and NOCASE put differently ("Zoe" < "_x" < "ada" byte-wise).
  const std::vector<std::string> names = {"Zoe", "_x", "ada", "Ben", "bea", "Šárka", "Ola", "ola b", "Nikdo"};
  // "Nikdo" is registered but left out of the game, so he never has a turn.
  for (const auto& name : names) storage::get_or_create_player(db, name);
  const auto game = storage::create_game(db, {"Zoe", "_x", "ada", "Ben", "bea", "Šárka", "Ola", "ola b"});
  const struct {
    const char* who;
    const char* at;
  } turns[] = {
      // Entered out of time order: the latest time wins, not the last row.
      {"Zoe", "2026-08-12T21:00:00"}, {"Zoe", "2026-08-12T19:00:00"},
      {"_x", "2026-08-12T20:00:00"},  {"ada", "2026-08-12T20:00:00"},  // a tie with Ben and bea
      {"Ben", "2026-08-12T20:00:00"}, {"bea", "2026-08-11T23:59:59"}, {"bea", "2026-08-12T20:00:00"},
      {"Šárka", "2026-08-12T20:00:00"}, {"Ola", "2025-01-01T00:00:00"},
  };
  for (const auto& turn : turns)
    storage::add_turn(db, game, core::Turn{turn.who, 1, 50, false, storage::parse_stored_time(turn.at)});

  std::vector<std::string> expected;
  // The expected list comes from SQLite itself. NULL sorts lowest, so players without turns end up
  // last under DESC. Ties at 20:00 sort by NOCASE as "_x", "ada", "bea", "Ben", "Šárka".
  SQLite::Statement reference(db,
                              "SELECT p.name, (SELECT MAX(t.at) FROM turns t WHERE t.player_id = p.id) AS last_played "
                              "FROM players p ORDER BY last_played DESC, p.name COLLATE NOCASE");
  while (reference.executeStep())
    expected.push_back(reference.getColumn(0).getString() + " " + reference.getColumn(1).getString());
  std::vector<std::string> got;
  for (const auto& player : storage::known_players(db)) got.push_back(player.name + " " + player.last_played);
  EXPECT_EQ(got, expected);
  // Zoe's 21:00 turn was entered before her 19:00 one, so the maximum time decides, not the
  // insertion order.
  EXPECT_EQ(got.front(), "Zoe 2026-08-12T21:00:00");
  EXPECT_EQ(got.back(), "ola b ");  // after Nikdo, who never played either
}

TEST_F(StoragePlayers, RenameChangesNameAndKey) {
  const auto eva = storage::get_or_create_player(db, "Eva");
  const auto jan = storage::get_or_create_player(db, "Jan");
  // " EVA " cleans and folds to Eva's own key, so it does not collide with her.
  storage::rename_player(db, eva, "  EVA  ");  // same key: allowed
  EXPECT_EQ(storage::get_or_create_player(db, "eva"), eva);
  storage::rename_player(db, eva, "Evička");
  EXPECT_EQ(storage::get_or_create_player(db, "EVIČKA"), eva);

  // Jan already holds the key "jan". This refusal comes from the database as SQLite::Exception,
  // not as InputError.
  EXPECT_THROW(storage::rename_player(db, eva, "jan"), SQLite::Exception);
  EXPECT_THROW(storage::rename_player(db, eva, " "), storage::InputError);
  EXPECT_THROW(storage::rename_player(db, eva, _name_of(61)), storage::InputError);
  // An unknown id raises nothing and adds no row.
  storage::rename_player(db, 999, "Nikdo");  // no such player: nothing happens
  EXPECT_EQ(known_names(), (std::vector<std::string>{"Evička", "Jan"}));
  // The failed rename left Jan's row and key untouched.
  EXPECT_EQ(storage::get_or_create_player(db, "Jan"), jan);
}

TEST_F(StoragePlayers, ExistingPlayerHasTheCurrentNameAndAMissingOneIsNotFound) {
  const auto eva = storage::get_or_create_player(db, "Eva");
  const auto typo = storage::get_or_create_player(db, "Evva");
  storage::rename_player(db, eva, "Evička");
  EXPECT_EQ(storage::existing_player(db, eva), "Evička");
  storage::merge_players(db, typo, eva);
  // Both the id removed by the merge and one that never existed must raise NotFound, with the id
  // in the message.
  for (const std::int64_t missing : {typo, std::int64_t{999}}) {
    try {
      storage::existing_player(db, missing);
      ADD_FAILURE() << "no error for " << missing;
    } catch (const storage::NotFound& error) {
      EXPECT_EQ(error.what(), "Hráč " + std::to_string(missing) + " neexistuje.");
    }
  }
}

TEST_F(StoragePlayers, MergingIntoItselfChangesNothing) {
  const auto eva = storage::get_or_create_player(db, "Eva");
  // "Jan" is created here by create_game.
  const auto game = storage::create_game(db, {"Eva", "Jan"});
  storage::add_turn(db, game, core::Turn{"Eva", 1, 300});
  // Merging a player into itself keeps the row, the other player and the game's turns.
  storage::merge_players(db, eva, eva);
  EXPECT_EQ(known_names(), (std::vector<std::string>{"Eva", "Jan"}));
  EXPECT_EQ(storage::load_game(db, game).turns_of("Eva").size(), 1u);
}

TEST_F(StoragePlayers, MergeMovesSeatsTurnsAndWinsToTheTarget) {
  const auto eva = storage::get_or_create_player(db, "Eva");
  const auto typo = storage::get_or_create_player(db, "Evva");
  // Evva and Eva sit at the same table, so the merge has to join two seats of one game.
  const auto shared = storage::create_game(db, {"Evva", "Jan", "Eva"});
  storage::add_turn(db, shared, core::Turn{"Evva", 1, 300});
  storage::add_turn(db, shared, core::Turn{"Jan", 1, 200});
  storage::add_turn(db, shared, core::Turn{"Eva", 1, 100});
  const auto alone = storage::create_game(db, {"Evva"}, 100);
  storage::add_turn(db, alone, core::Turn{"Evva", 1, 150});
  storage::finish_game(db, alone, "Evva");

  storage::merge_players(db, typo, eva);

  const core::Game merged = storage::load_game(db, shared);
  // Evva's seat disappears and Eva keeps her own place after Jan.
  EXPECT_EQ(merged.names(), (std::vector<std::string>{"Jan", "Eva"}));
  EXPECT_EQ(merged.turns_of("Eva").size(), 2u);
  // Evva's 300 is added to Eva's 100.
  EXPECT_EQ(merged.totals(), (core::BySeat<std::int64_t>{{"Jan", 200}, {"Eva", 400}}));
  EXPECT_EQ(storage::seating(db, alone)[0].id, eva);
  // The win and the only seat of the game Evva played alone now belong to Eva.
  EXPECT_EQ(storage::game_row(db, alone)->winner_id, eva);
  EXPECT_EQ(known_names(), (std::vector<std::string>{"Eva", "Jan"}));
  // The merged-away row is gone, so the same spelling creates a new player.
  EXPECT_NE(storage::get_or_create_player(db, "Evva"), eva) << "the misspelt name is free again";
}

TEST_F(StoragePlayers, FailedMergeLeavesEverythingAsItWas) {
  const auto typo = storage::get_or_create_player(db, "Evva");
  const auto game = storage::create_game(db, {"Evva", "Jan"});
  // The target 999 does not exist, so the merge fails in the database.
  EXPECT_THROW(storage::merge_players(db, typo, 999), SQLite::Exception);
  // A nonzero autocommit means no transaction was left open after the failure.
  EXPECT_NE(sqlite3_get_autocommit(db.getHandle()), 0);
  // The seat was not moved, so the partial merge was rolled back.
  EXPECT_EQ(storage::seating(db, game)[0].id, typo);
  EXPECT_EQ(known_names(), (std::vector<std::string>{"Evva", "Jan"}));
}

}  // namespace
