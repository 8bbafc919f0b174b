// The database file: where it lies, its schema and stamp, connections, stored
// times and the store's transactions, against real files in a temporary folder.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "resources.h"
#include "scoped_env.h"
#include "storage.h"
#include "storage/write.h"
#include "temp_dir.h"

namespace {

std::string _bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> _names(SQLite::Database& db, const std::string& type) {
  SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'");
  query.bind(1, type);
  std::set<std::string> names;
  while (query.executeStep()) names.insert(query.getColumn(0).getString());
  return names;
}

int _stamp(SQLite::Database& db) { return db.execAndGet("PRAGMA user_version").getInt(); }

TEST(StorageDatabase, FirstConnectionCreatesFoldersTablesIndexAndStamp) {
  TempDir dir;
  const auto file = dir / "a" / "b" / "velmo.db";
  SQLite::Database db = storage::connect(file.string());
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(_names(db, "table"), (std::set<std::string>{"players", "games", "game_players", "turns"}));
  EXPECT_EQ(_names(db, "index"), std::set<std::string>{"turns_game"});
  EXPECT_EQ(_stamp(db), 1);
  EXPECT_EQ(db.execAndGet("PRAGMA foreign_keys").getInt(), 1);
  EXPECT_EQ(storage::migrate(db), storage::SCHEMA_VERSION);
}

TEST(StorageDatabase, StampZeroWithTablesKeepsItsData) {
  TempDir dir;
  const std::string file = (dir / "velmo.db").string();
  {
    SQLite::Database old(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    old.exec(storage::SCHEMA);
    old.exec("INSERT INTO players (name, key, created_at) VALUES ('Eva', 'eva', '2026-08-12T19:05:33')");
    ASSERT_EQ(_stamp(old), 0);
  }
  SQLite::Database db = storage::connect(file);
  EXPECT_EQ(_stamp(db), 1);
  const auto players = storage::known_players(db);
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].name, "Eva");
}

TEST(StorageDatabase, NewerStampIsRefusedAndTheFileStaysAsItWas) {
  TempDir dir;
  const auto file = dir / "velmo.db";
  {
    SQLite::Database db = storage::connect(file.string());
    storage::get_or_create_player(db, "Eva");
    db.exec("PRAGMA user_version = 2");
  }
  storage::close_kept();  // the log goes into the file, which then lies alone
  const std::string before = _bytes(file);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      storage::connect(file.string());
      FAIL() << "a stamp of 2 was accepted";
    } catch (const storage::DataError& error) {
      EXPECT_STREQ(error.what(),
                   "Databáze je ve verzi 2, tahle aplikace umí 1. Nejspíš ji založila novější verze "
                   "počitadla; aktualizuj, ať o data nepřijdeš.");
    }
  }
  EXPECT_EQ(_bytes(file), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no journal left behind";
}

TEST(StorageDatabase, NegativeStampIsRefusedWithoutWriting) {
  TempDir dir;
  const auto file = dir / "velmo.db";
  {
    SQLite::Database db = storage::connect(file.string());
    db.exec("PRAGMA user_version = -1");
  }
  const std::string before = _bytes(file);
  EXPECT_THROW(storage::connect(file.string()), storage::DataError);
  EXPECT_EQ(_bytes(file), before);
}

TEST(StorageDatabase, SeatedPlayerCannotBeDeletedOnAnyConnection) {
  TempDir dir;
  const std::string file = (dir / "velmo.db").string();
  {
    SQLite::Database db = storage::connect(file);
    storage::create_game(db, {"Eva", "Jan"});
  }
  for (int connection = 0; connection < 2; ++connection) {
    SQLite::Database db = storage::connect(file);
    try {
      db.exec("DELETE FROM players WHERE name = 'Eva'");
      FAIL() << "a seated player was deleted";
    } catch (const SQLite::Exception& error) {
      EXPECT_EQ(error.getExtendedErrorCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
    }
  }
}

TEST(StorageDatabase, IdOfDeletedNewestTurnIsHandedOutAgain) {
  TempDir dir;
  SQLite::Database db = storage::connect((dir / "velmo.db").string());
  const auto game = storage::create_game(db, {"Eva"});
  storage::add_turn(db, game, core::Turn{"Eva", 1, 300});
  storage::add_turn(db, game, core::Turn{"Eva", 2, 200});
  const auto newest = db.execAndGet("SELECT MAX(id) FROM turns").getInt64();
  ASSERT_TRUE(storage::undo_turn(db, game));
  storage::add_turn(db, game, core::Turn{"Eva", 2, 450});
  EXPECT_EQ(db.execAndGet("SELECT MAX(id) FROM turns").getInt64(), newest);
}

TEST(StorageDatabase, DatabasePathFromEnvironment) {
  const std::string fallback =
      resources::packaged() ? (storage::data_home() / "velmo" / "velmo.db").string() : "velmo.db";
  {
    ScopedEnv unset("VELMO_DB", "");
    EXPECT_EQ(storage::default_db(), fallback);
  }
  ScopedEnv chosen("VELMO_DB", "~/nowhere/../x.db");
  EXPECT_EQ(storage::default_db(), "~/nowhere/../x.db");
}

#if !defined(_WIN32) && !defined(__APPLE__)
TEST(StorageDatabase, DataHomeFollowsXdgUnlessEmpty) {
  ScopedEnv home("HOME", "/home/eva");
  {
    ScopedEnv xdg("XDG_DATA_HOME", "");
    EXPECT_EQ(storage::data_home(), std::filesystem::path("/home/eva/.local/share"));
  }
  ScopedEnv xdg("XDG_DATA_HOME", "/data/eva");
  EXPECT_EQ(storage::data_home(), std::filesystem::path("/data/eva"));
}
#endif

// The local wall clock in the C library's own words, "2026-08-12T19:05:33".
// Read from the same clock as the store: time() may run on a coarser clock that
// lags it by a tick and so by a whole second at a second's turn.
std::string _c_local_now() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

TEST(StorageDatabase, StoredTimeCutsFractionsAndReadsBack) {
  using namespace std::chrono;
  const core::LocalTime second = local_days{year{2026} / 8 / 12} + 19h + 5min + 33s;
  EXPECT_EQ(storage::stored_time(second + 900ms), "2026-08-12T19:05:33");
  EXPECT_EQ(storage::parse_stored_time("2026-08-12T19:05:33"), second);
  EXPECT_EQ(storage::stored_time(local_days{year{1969} / 12 / 31} + 23h + 59min + 59s + 500ms), "1969-12-31T23:59:59");

  const std::string before = _c_local_now();
  const std::string now = storage::now();
  const std::string after = _c_local_now();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);

  for (const char* bad : {"12. 8. 2026", "2026-02-30T10:00:00", "2026-08-12T24:00:00", "2026-08-12 19:05:33",
                          "2026-08-12T19:05:33.5", "2026-8-12T19:05:33", ""}) {
    EXPECT_THROW(storage::parse_stored_time(bad), storage::DataError) << bad;
  }
}

// A file moved onto the path while a connection is open: the open connection
// keeps the old file but may no longer write to it, and a new connection waits
// until it has closed, then uses the new file.
TEST(StorageDatabase, FileMovedOntoThePathWhileAConnectionIsOpen) {
  TempDir dir;
  const std::string file = (dir / "velmo.db").string();
  const std::string backup = (dir / "backup.db").string();
  {
    SQLite::Database db = storage::connect(backup);
    storage::create_game(db, {"Eva"});
  }
  storage::close_kept();  // the backup is one whole file, as a download is
  std::optional<SQLite::Database> old(storage::connect(file));
  storage::create_game(*old, {"Adam"});
  storage::create_game(*old, {"Bára"});

  std::filesystem::rename(backup, file);
  try {
    storage::create_game(*old, {"Cyril"});
    ADD_FAILURE() << "a write to the file that was moved away";
  } catch (const SQLite::Exception& error) {
    EXPECT_TRUE(storage::file_replaced(error)) << error.what();
  }
  EXPECT_EQ(storage::recent_games(*old).size(), 2u) << "the open connection still reads its own file";

  std::atomic<bool> opened{false};
  std::size_t games = 0;
  std::thread next([&] {
    SQLite::Database db = storage::connect(file);
    opened = true;
    games = storage::recent_games(db).size();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(opened) << "opened the new file while the old one was open";
  old.reset();
  next.join();
  EXPECT_EQ(games, 1u);
}

// A file in a rollback journal (a copy put in place, a file of an earlier
// build) takes up the write-ahead log with its first connection and keeps it;
// once its connections have closed, nothing but the file lies there.
TEST(StorageDatabase, FileInARollbackJournalTakesUpTheLog) {
  TempDir dir;
  const std::string file = (dir / "velmo.db").string();
  {
    SQLite::Database old(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    old.exec(storage::SCHEMA);
    old.exec("INSERT INTO players (name, key, created_at) VALUES ('Eva', 'eva', '2026-08-12T19:05:33')");
    ASSERT_EQ(old.execAndGet("PRAGMA journal_mode").getString(), "delete");
  }
  {
    SQLite::Database db = storage::connect(file);
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
    storage::get_or_create_player(db, "Jan");
    EXPECT_EQ(storage::known_players(db).size(), 2u);
  }
  storage::close_kept();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  SQLite::Database plain(file, SQLite::OPEN_READONLY);
  EXPECT_EQ(plain.execAndGet("PRAGMA journal_mode").getString(), "wal");
  EXPECT_EQ(plain.execAndGet("SELECT COUNT(*) FROM players").getInt(), 2);
}

// An operation joins a transaction the caller opened, and its commit commits it.
TEST(StorageDatabase, AdviceNamesWhatAPersonCanDoAboutTheFile) {
  TempDir dir;
  const auto file = (dir / "velmo.db").string();
  storage::connect(file);
  SQLite::Database read_only(file, SQLite::OPEN_READONLY);
  const std::string not_writable = "Do databáze " + storage::DB_PATH + " nelze zapisovat.";
  const std::string no_room = "Na disku s databází " + storage::DB_PATH + " došlo místo.";
  const auto failure = [](auto act) -> std::exception_ptr {
    try {
      act();
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  };
  const struct {
    std::string what;
    std::exception_ptr failure;
    std::optional<std::string> begins;
  } cases[] = {
      {"a write to a read-only file", failure([&] { read_only.exec("PRAGMA user_version = 1"); }), not_writable},
      {"a file that cannot be opened",
       failure([&] { SQLite::Database(dir / "missing" / "x.db", SQLite::OPEN_READWRITE); }),
       "Databázi " + storage::DB_PATH + " se nepodařilo otevřít."},
      {"a full disk", std::make_exception_ptr(SQLite::Exception("database or disk is full", SQLITE_FULL)), no_room},
      {"no room for the shared memory",
       std::make_exception_ptr(SQLite::Exception("disk I/O error", SQLITE_IOERR_SHMSIZE)), no_room},
      {"a newer stamp", std::make_exception_ptr(storage::DataError("Databáze je ve verzi 2.")), "Databáze je ve verzi 2."},
      {"a syntax error", failure([&] { read_only.exec("SELEKT 1"); }), std::nullopt},
      {"a busy file", std::make_exception_ptr(SQLite::Exception("database is locked", SQLITE_BUSY)), std::nullopt},
      {"a missing game", std::make_exception_ptr(storage::NotFound("game 7")), std::nullopt},
      {"any other failure", std::make_exception_ptr(std::runtime_error("boom")), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.failure);
    try {
      std::rethrow_exception(c.failure);
    } catch (const std::exception& e) {
      const auto said = storage::advice(e);
      ASSERT_EQ(said.has_value(), c.begins.has_value()) << e.what();
      if (said) {
        EXPECT_TRUE(said->starts_with(*c.begins)) << *said;
      }
    }
  }
}

TEST(StorageDatabase, WriteJoinsCallersTransaction) {
  TempDir dir;
  const std::string file = (dir / "velmo.db").string();
  SQLite::Database db = storage::connect(file);
  const auto game = storage::create_game(db, {"Eva"});
  db.exec("BEGIN IMMEDIATE");
  EXPECT_THROW(storage::add_turn(db, game, core::Turn{"Jan", 1, 50}), storage::NotFound);
  EXPECT_EQ(sqlite3_get_autocommit(db.getHandle()), 0) << "a refusal leaves the caller's transaction open";
  storage::add_turn(db, game, core::Turn{"Eva", 1, 50});
  EXPECT_NE(sqlite3_get_autocommit(db.getHandle()), 0);
  SQLite::Database other = storage::connect(file);
  EXPECT_EQ(storage::load_game(other, game).turns().size(), 1u);
}

TEST(StorageDatabase, UnfinishedWriteLeavesNothingBehind) {
  TempDir dir;
  SQLite::Database db = storage::connect((dir / "velmo.db").string());
  try {
    storage::Write write(db);
    db.exec("INSERT INTO players (name, key, created_at) VALUES ('Eva', 'eva', 'x')");
    db.exec("INSERT INTO players (name, key, created_at) VALUES ('EVA', 'eva', 'x')");
    write.commit();
  } catch (const SQLite::Exception&) {
  }
  EXPECT_NE(sqlite3_get_autocommit(db.getHandle()), 0);
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM players").getInt(), 0);
}

// A write lock held by another connection is waited for, also by an operation
// that reads before it writes.
TEST(StorageDatabase, WriterWaitsForAnotherConnectionsLock) {
  TempDir dir;
  const std::string file = (dir / "velmo.db").string();
  SQLite::Database db = storage::connect(file);
  const auto game = storage::create_game(db, {"Eva"});
  storage::add_turn(db, game, core::Turn{"Eva", 1, 300});
  std::atomic<bool> locked{false};
  std::thread holder([&] {
    SQLite::Database other = storage::connect(file);
    other.exec("BEGIN IMMEDIATE");
    other.exec("UPDATE games SET final_score = 500");
    locked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // lets the undo below meet the lock
    other.exec("COMMIT");
  });
  while (!locked) std::this_thread::yield();
  EXPECT_NO_THROW(EXPECT_TRUE(storage::undo_turn(db, game)));
  holder.join();
  EXPECT_EQ(storage::game_row(db, game)->final_score, 500);
}

// An undo that meets another connection's turn on its way in takes back that
// turn, the newest one once the lock is free, never the one that was newest
// when the undo arrived.
TEST(StorageDatabase, UndoTakesBackTheTurnThatIsNewestOnceItHasTheLock) {
  TempDir dir;
  const std::string file = (dir / "velmo.db").string();
  SQLite::Database db = storage::connect(file);
  const auto game = storage::create_game(db, {"Eva", "Jan"});
  storage::add_turn(db, game, core::Turn{"Eva", 1, 300});
  std::atomic<bool> locked{false};
  std::thread poster([&] {
    SQLite::Database other = storage::connect(file);
    storage::begin_write(other);
    locked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // lets the undo below arrive first
    storage::add_turn(other, game, core::Turn{"Jan", 1, 100});
  });
  while (!locked) std::this_thread::yield();
  EXPECT_TRUE(storage::undo_turn(db, game));
  poster.join();
  const auto turns = storage::load_game(db, game).turns();
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].player, "Eva");
}

// Reads and writes of one process go on beside each other: a write, and the
// stamp of an opening, are stored while another connection holds a read
// transaction, which keeps its own picture, and a later read sees them.
TEST(StorageDatabase, ReadsAndWritesGoOnBesideEachOther) {
  TempDir dir;
  const std::string file = (dir / "velmo.db").string();
  SQLite::Database reader = storage::connect(file), writer = storage::connect(file), later = storage::connect(file);
  storage::get_or_create_player(reader, "Eva");
  {
    const storage::ReadTransaction reading(reader);
    EXPECT_TRUE(storage::recent_games(reader).empty());
    EXPECT_NO_THROW(storage::create_game(writer, {"Eva"})) << "the write waited for the read";
    EXPECT_NO_THROW(storage::connect(file)) << "the opening's stamp waited for the read";
    EXPECT_EQ(storage::recent_games(later).size(), 1u);
    EXPECT_TRUE(storage::recent_games(reader).empty()) << "the read lost its picture";
  }
  EXPECT_EQ(storage::recent_games(reader).size(), 1u);
}

// Another process holding the file: beside its read, the requests of this
// one (each opening writes the stamp) go on and all finish; behind its write
// lock they wait, and all finish once it lets go.
TEST(StorageDatabase, RequestsBesideAnotherProcessesLockAllFinish) {
  for (const char* held : {"BEGIN", "BEGIN IMMEDIATE"}) {
    SCOPED_TRACE(held);
    const bool writing = std::string_view(held) != "BEGIN";
    TempDir dir;
    const std::string file = (dir / "velmo.db").string();
    storage::connect(file);
    SQLite::Database outside(file, SQLite::OPEN_READWRITE);  // SQLite's default layer, as another process has
    outside.exec(held);
    EXPECT_EQ(outside.execAndGet("SELECT COUNT(*) FROM games").getInt(), 0);  // holds its read (and lock)

    std::atomic<int> done{0};
    std::vector<std::thread> requests;
    for (int i = 0; i < 8; ++i) {
      requests.emplace_back([&, i] {
        try {
          SQLite::Database db = storage::connect(file);  // each opening writes the stamp
          storage::create_game(db, {"Hráč " + std::to_string(i)});
          ++done;
        } catch (const std::exception& error) {
          ADD_FAILURE() << error.what();
        }
      });
    }
    if (writing) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the requests meet the lock
      EXPECT_EQ(done, 0) << "a write went past another process's write lock";
    } else {
      for (auto& request : requests) request.join();
      EXPECT_EQ(done, 8) << "beside another process's read";
      EXPECT_EQ(outside.execAndGet("SELECT COUNT(*) FROM games").getInt(), 0) << "the read lost its picture";
    }
    outside.exec("COMMIT");
    for (auto& request : requests)
      if (request.joinable()) request.join();
    EXPECT_EQ(done, 8);
    EXPECT_EQ(outside.execAndGet("SELECT COUNT(*) FROM games").getInt(), 8);
  }
}

// Writers on separate connections wait for each other's lock instead of failing.
TEST(StorageDatabase, TwoThreadsWritingOneFileBothFinish) {
  TempDir dir;
  const std::string file = (dir / "velmo.db").string();
  storage::connect(file);
  constexpr int ROUNDS = 25;
  std::atomic<int> failures{0};
  auto writer = [&](const std::string& prefix) {
    try {
      for (int i = 0; i < ROUNDS; ++i) {
        SQLite::Database db = storage::connect(file);  // one connection per request, as the server does
        const std::string name = prefix + std::to_string(i);
        const auto game = storage::create_game(db, {name});
        db.exec("BEGIN IMMEDIATE");
        const core::Game loaded = storage::load_game(db, game);
        storage::add_turn(db, game, core::Turn{loaded.current_player(), 1, i});
        storage::undo_turn(db, game);
        storage::add_turn(db, game, core::Turn{name, 1, i});
      }
    } catch (const std::exception& error) {
      ADD_FAILURE() << prefix << ": " << error.what();
      ++failures;
    }
  };
  std::thread first(writer, "A");
  std::thread second(writer, "B");
  first.join();
  second.join();
  ASSERT_EQ(failures, 0);
  SQLite::Database db = storage::connect(file);
  EXPECT_EQ(storage::known_players(db).size(), 2u * ROUNDS);
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM turns").getInt(), 2 * ROUNDS);
}

}  // namespace
