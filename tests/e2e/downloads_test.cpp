// Downloads of the whole database from a server holding years of play (a file
// of about 4 MB), against the real binary: clients that ask for it and do not
// read, what a killed download leaves in the temporary folder and what the
// next start makes of it, and the page of a damaged file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "game_steps.h"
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

// A client that asks for the download and then reads nothing: its receive
// window is kept small, so the answer stays with the server. Reads the first
// bytes to know that the answer has begun.
class StalledDownload {
 public:
  explicit StalledDownload(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    const int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) throw std::runtime_error("no connection");
    const std::string request = "GET /export HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
  }
  ~StalledDownload() { ::close(fd_); }
  StalledDownload(const StalledDownload&) = delete;
  StalledDownload& operator=(const StalledDownload&) = delete;

  // The status line of the answer, once it has come (empty after 30 s).
  std::string status_line() {
    pollfd ready{fd_, POLLIN, 0};
    std::string got;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (got.find("\r\n") == std::string::npos && Clock::now() < deadline && ::poll(&ready, 1, 1000) >= 0) {
      char byte = 0;
      if ((ready.revents & POLLIN) == 0) continue;
      if (::recv(fd_, &byte, 1, 0) != 1) break;
      got += byte;
    }
    return got.substr(0, got.find("\r\n"));
  }

 private:
  int fd_;
};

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
    // A download that connects only after the kill is refused, which is no fault of the server.
    for (int i = 0; i < 4; ++i)
      downloads.emplace_back([&server] {
        try {
          server.client().get("/export");
        } catch (const std::system_error&) {
        }
      });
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

// Twenty clients ask for the download and read nothing: the server holds one
// copy for them all, and a phone's page is answered within a second meanwhile.
TEST_F(Downloads, StalledDownloadsShareOneCopyAndPagesStayQuick) {
  if (under_wine()) GTEST_SKIP() << "the Windows program's memory is not in /proc";
  ServerProcess server = start();
  ASSERT_EQ(server.client().get("/").status, 200);
  std::vector<std::unique_ptr<StalledDownload>> stalled;
  for (int i = 0; i < 20; ++i) stalled.push_back(std::make_unique<StalledDownload>(server.port()));
  for (auto& download : stalled) ASSERT_EQ(download->status_line(), "HTTP/1.1 200 OK");

  auto fastest = std::chrono::milliseconds::max();  // one slow answer may be the loaded machine's
  for (int i = 0; i < 3; ++i) {
    const auto asked = Clock::now();
    EXPECT_EQ(server.client().get("/").status, 200);
    fastest = std::min(fastest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked));
  }
  EXPECT_LT(fastest, std::chrono::seconds(1));
  const Response whole = server.client().get("/export");  // a client that reads gets the same copy
  EXPECT_EQ(whole.status, 200);
  EXPECT_GT(whole.body.size(), 3'000'000u);
  EXPECT_LT(proc_status_kb(server.pid(), "VmHWM"), 40 * 1024) << "kB at most, with " << whole.body.size() << " B a copy";
}

// The copy that stalled clients hold is not sent once something has been
// written: a download then waits its turn, and gets the new state once they
// have let go.
TEST_F(Downloads, ACopyOutOfDateIsNeverSent) {
  ServerProcess server = start();
  const HttpClient http = server.client();
  std::vector<std::unique_ptr<StalledDownload>> stalled;
  for (int i = 0; i < 3; ++i) stalled.push_back(std::make_unique<StalledDownload>(server.port()));
  for (auto& download : stalled) ASSERT_EQ(download->status_line(), "HTTP/1.1 200 OK");

  const std::string entry = start_game(http, {"Ana", "Bob"});
  ASSERT_EQ(http.post_form(entry + "/turn", {{"value", "350"}}).status, 302);
  const Response busy = http.get("/export");
  EXPECT_EQ(busy.status, 503) << busy.describe();
  EXPECT_EQ(busy.header("Retry-After"), "5");
  EXPECT_NE(busy.body.find("Databázi si právě stahuje jiné zařízení"), std::string::npos) << busy.body;

  stalled.clear();
  Response fresh;
  const auto deadline = Clock::now() + std::chrono::seconds(60);  // until the server notices the closed clients
  do fresh = http.get("/export");
  while (fresh.status == 503 && Clock::now() < deadline);
  ASSERT_EQ(fresh.status, 200) << fresh.describe();
  const fs::path file = files_ / "fresh.db";
  std::ofstream(file, std::ios::binary) << fresh.body;
  SQLite::Database copy(file.string());
  EXPECT_EQ(copy.execAndGet("SELECT count(*) FROM turns").getInt(), 100'001);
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
    // The file is named as VELMO_DB gave it, also under Wine.
    for (const std::string& said : {"Soubor databáze " + db_.string() + " je poškozený", std::string("Stáhnout databázi")})
      EXPECT_NE(page.body.find(said), std::string::npos) << said << "\n" << page.body;
  }
}

}  // namespace
