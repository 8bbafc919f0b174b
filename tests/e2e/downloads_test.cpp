// Downloads of the whole database from a server holding years of play (a file
// of about 4 MB), against the real binary: what a killed download leaves in
// the temporary folder and what the next start makes of it, and the page of a
// damaged file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "program_folders.h"
#include "server_process.h"
#include "storage.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A database of about 4 MB: four players and 100,000 turns over 1,000 games.
void _fill(const fs::path& file) {
  SQLite::Database db = storage::connect(file.string());
  db.exec("BEGIN");
  for (const char* name : {"Ana", "Bob", "Cyril", "Dana"}) {
    SQLite::Statement player(db, "INSERT INTO players (name, key, created_at) VALUES (?, lower(?), '2026-01-01T18:00:00')");
    player.bind(1, name);
    player.bind(2, name);
    player.exec();
  }
  db.exec(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
    INSERT INTO games (id, final_score, status, started_at) SELECT i, 10000, 'opuštěno', '2026-01-01T18:00:00' FROM n;
    INSERT INTO game_players (game_id, player_id, seat) SELECT g.id, p.id, p.id - 1 FROM games g, players p;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)
    INSERT INTO turns (game_id, player_id, round, value, reset, at)
      SELECT i / 100 + 1, i % 4 + 1, i % 100 / 4 + 1, (i * 7919) % 1000 * 5, 0, '2026-01-01T18:30:00' FROM n;
  )sql");
  db.exec("COMMIT");
}

// The export folders of process `pid` in `temp`.
std::vector<fs::path> _copies_of(const fs::path& temp, pid_t pid) {
  std::vector<fs::path> found;
  std::error_code missing;
  const std::string prefix = "velmo-export-" + std::to_string(pid) + "-";
  for (const auto& entry : fs::directory_iterator(temp, missing))
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  return found;
}

class Downloads : public ::testing::Test {
 protected:
  Downloads() { _fill(db_); }

  ServerProcess start() { return ServerProcess({.env = env()}); }
  EnvOverrides env() const {
    EnvOverrides vars = folders_.env();
    vars["VELMO_DB"] = db_.string();
    return vars;
  }

  ProgramFolders folders_;
  TempDir files_;
  fs::path db_ = files_ / "velmo.db";
};

// A server killed while it makes the copies for four downloads leaves them
// behind, in folders only its user may enter; the next start removes them, and
// those that an earlier killed run left, but not the folder of a process that
// still runs.
TEST_F(Downloads, KilledDownloadsLeaveNoCopyOnceTheServerStartsAgain) {
  if (under_wine()) GTEST_SKIP() << "process ids and modes of this test mean nothing to the Windows program";
  std::ifstream max_file("/proc/sys/kernel/pid_max");
  long pid_max = 0;
  ASSERT_TRUE(max_file >> pid_max);
  const fs::path gone = folders_.temp() / ("velmo-export-" + std::to_string(pid_max) + "-Ab12Cd");
  const fs::path live = folders_.temp() / ("velmo-export-" + std::to_string(::getpid()) + "-Ab12Cd");
  for (const auto& folder : {gone, live}) {
    fs::create_directories(folder);
    fs::copy_file(db_, folder / "velmo.db");
  }

  int caught = 0;  // kills that left a copy behind
  for (int attempt = 0; attempt < 20 && caught < 2; ++attempt) {
    ServerProcess server = start();
    std::vector<std::thread> downloads;
    for (int i = 0; i < 4; ++i) downloads.emplace_back([&server] { server.client().get("/export"); });
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::vector<fs::path> copies;
    while (copies.empty() && Clock::now() < deadline) copies = _copies_of(folders_.temp(), server.pid());
    server.kill();
    for (auto& download : downloads) download.join();
    for (const auto& copy : _copies_of(folders_.temp(), server.pid())) {
      ++caught;
      EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_all) << copy;
    }
  }
  ASSERT_GT(caught, 0) << "no kill came while a copy was being made";

  ServerProcess server = start();
  EXPECT_EQ(server.client().get("/").status, 200);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(folders_.temp())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{live});
}

// A damaged file, or one that is no database at all, gets a page that names
// it, says that it is damaged and that a downloaded copy can replace it.
TEST_F(Downloads, ADamagedFileGetsAPageThatSaysSo) {
  const std::string garbage(8192, 'x');
  struct Damage {
    const char* what;
    std::uintmax_t at;  // where the garbage goes
  };
  for (const Damage damage : {Damage{"pages in the middle", 1'000'000}, Damage{"no database at all", 0}}) {
    SCOPED_TRACE(damage.what);
    {
      std::fstream file(db_, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(damage.at));
      file << garbage;
    }
    ServerProcess server = start();
    const Response page = server.client().get("/stats");
    EXPECT_EQ(page.status, 500);
    for (const std::string& said : {"Soubor databáze " + shown_path(db_) + " je poškozený", std::string("Stáhnout databázi")})
      EXPECT_NE(page.body.find(said), std::string::npos) << said << "\n" << page.body;
  }
}

}  // namespace
