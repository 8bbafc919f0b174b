// Devices on the network that open connections until the server has no file
// descriptor left. The server holds connections only up to a cap below its
// descriptor limit, so that a phone's open connection is still served, the
// export still finds descriptors and leaves nothing behind; whatever an
// accept fails with, it accepts again once the flood is gone; one device
// holds no more than its share of the cap; and at the cap, a connection that
// waits idle makes room for a new client.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game_steps.h"
#include "http_client.h"
#include "server_process.h"
#include "temp_dir.h"

namespace {

using std::chrono::milliseconds;

constexpr int FLOOD = 300;
const auto AT_ONCE = milliseconds(1000);

// The server with at most `descriptors` descriptors (64: a cap of 16
// connections, 4 for each address), its temporary files in `scratch`.
ServerOptions _under_descriptors(int descriptors, const TempDir& scratch) {
  return {.args = {"-c", "ulimit -n " + std::to_string(descriptors) + " && exec \"$0\"", velmo_executable().string()},
          .env = {{"VELMO_HOST", "127.0.0.1"}, {"TMPDIR", scratch.path().string()}},
          .executable = "/bin/sh"};
}

ServerOptions _under_64_descriptors(const TempDir& scratch) { return _under_descriptors(64, scratch); }

// Idle connections from `from`, or spread over many addresses of devices
// (127.0.0.10 on) when it is empty.
std::vector<std::unique_ptr<HttpConnection>> _flood(int port, int count = FLOOD, const std::string& from = {}) {
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < count; ++i)
    idle.push_back(std::make_unique<HttpConnection>(port, std::chrono::seconds(10),
                                                    from.empty() ? "127.0.0." + std::to_string(10 + i % 200) : from));
  return idle;
}

std::size_t _descriptors(pid_t pid) {
  const auto folder = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

constexpr const char* POSIX_ONLY =
    "not for Windows: descriptor limits are POSIX, and the shell here would run the Linux build";

TEST(Exhaustion, OpenConnectionsAndTheExportKeepTheirDescriptorsDuringAFlood) {
  if (under_wine()) GTEST_SKIP() << POSIX_ONLY;
  TempDir scratch;
  ServerProcess server(_under_64_descriptors(scratch));
  const std::string entry = start_game(server.client(), {"Eva", "Adam"});
  HttpConnection phone(server.port());
  ASSERT_EQ(phone.get("/").status, 200);

  auto idle = _flood(server.port());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Response copy = phone.get("/export");
    EXPECT_EQ(copy.status, 200) << copy.describe() << server.err();
    EXPECT_TRUE(copy.body.starts_with(std::string("SQLite format 3\0", 16)));
    const Response turn = phone.post_form(entry + "/turn", {{"value", "50"}});
    EXPECT_EQ(turn.status, 302) << turn.describe() << server.err();
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << "the export left its folder behind";

  idle.clear();
  const Response later = HttpClient(server.port(), AT_ONCE).get("/");
  EXPECT_EQ(later.status, 200) << later.describe();
  EXPECT_TRUE(server.running());
}

// Lowering the running server's limit below what its cap assumed makes
// accepts fail for want of descriptors, as a flood does at any limit when the
// rest of the server holds more than it planned for.
TEST(Exhaustion, AcceptingGoesOnAfterAcceptsFailed) {
  if (under_wine()) GTEST_SKIP() << POSIX_ONLY;
  TempDir scratch;
  ServerProcess server(_under_64_descriptors(scratch));
  ASSERT_EQ(server.client().get("/").status, 200);
  // Room for what the idle server holds (the store keeps a connection open on
  // the database: its file, log and shared memory) and a few more.
  rlimit tight{20, 64};
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &tight, nullptr), 0);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      const auto idle = _flood(server.port());
      std::this_thread::sleep_for(milliseconds(300));  // the server takes what it can meanwhile
    }
    // Answered at once, by a route that needs no descriptor of its own: the
    // flood's closed connections may still hold some for a moment.
    const Response later = HttpClient(server.port(), AT_ONCE).get("/nowhere");
    EXPECT_EQ(later.status, 404) << later.describe() << server.err();
  }
  EXPECT_NE(server.err().find("nové spojení se nepodařilo přijmout"), std::string::npos) << server.err();
  std::this_thread::sleep_for(milliseconds(500));
  const Response settled = server.client().get("/");
  EXPECT_EQ(settled.status, 200) << settled.describe() << server.err();
}

// Under 256 descriptors the cap is 176 connections, of which one address may
// hold 44: the rest of the device's connections are closed as they come.
TEST(Exhaustion, APhoneIsAnsweredBesideOneDeviceHoldingHundredsOfConnections) {
  if (under_wine()) GTEST_SKIP() << POSIX_ONLY;
  TempDir scratch;
  ServerProcess server(_under_descriptors(256, scratch));
  const std::string entry = start_game(server.client(), {"Eva", "Adam"});

  const auto device = _flood(server.port(), FLOOD, "127.0.0.3");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Response page = HttpClient(server.port(), AT_ONCE).get(entry);
    EXPECT_EQ(page.status, 200) << page.describe() << server.err();
  }
  // The device's connections beyond its share are closed, not held.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (_descriptors(server.pid()) > 100 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(milliseconds(50));
  EXPECT_LE(_descriptors(server.pid()), 100u);
}

// Idle connections of many devices fill the cap of 16; a new client gets in
// at once all the same, in the room that one of them leaves, and a phone's
// connection kept alive after its answers outlasts those that never asked
// for anything.
TEST(Exhaustion, IdleConnectionsMakeRoomForANewClientAtTheCap) {
  if (under_wine()) GTEST_SKIP() << POSIX_ONLY;
  TempDir scratch;
  ServerProcess server(_under_64_descriptors(scratch));
  HttpConnection phone(server.port(), std::chrono::seconds(10), "127.0.0.2");
  ASSERT_EQ(phone.get("/").status, 200);

  const auto idle = _flood(server.port(), 20);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Response newcomer = HttpClient(server.port(), AT_ONCE).get("/");
    EXPECT_EQ(newcomer.status, 200) << newcomer.describe() << server.err();
  }
  const Response kept = phone.get("/");
  EXPECT_EQ(kept.status, 200) << kept.describe();
}

// Devices that hold connections inside request heads that never end, and
// open another as soon as one is closed: five addresses, each with more than
// its share, fill the cap of 16 and its backlog. At the cap the slowest of
// those heads makes room as readily as an idle connection, so a sixth device
// is answered at once, every time.
TEST(Exhaustion, PartialHeadsFromFiveAddressesNeverKeepASixthFromAnAnswer) {
  if (under_wine()) GTEST_SKIP() << POSIX_ONLY;
  TempDir scratch;
  ServerProcess server(_under_64_descriptors(scratch));
  const std::string partial = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Never: ";
  const auto hold = [&](const std::string& from) {
    auto connection = std::make_unique<HttpConnection>(server.port(), std::chrono::seconds(10), from);
    connection->send(partial);
    return connection;
  };
  std::vector<std::pair<std::string, std::unique_ptr<HttpConnection>>> held;
  for (int device = 2; device <= 6; ++device)
    for (int i = 0; i < 8; ++i) {
      const std::string from = "127.0.0." + std::to_string(device);
      held.emplace_back(from, hold(from));
    }
  std::atomic<bool> stop{false};
  std::thread reopen([&] {
    while (!stop) {
      for (auto& [from, connection] : held)
        if (connection->closed_by_server()) connection = hold(from);
      std::this_thread::sleep_for(milliseconds(5));
    }
  });
  std::this_thread::sleep_for(milliseconds(500));  // the cap is full, and the backlog behind it

  for (int attempt = 0; attempt < 10; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const auto began = std::chrono::steady_clock::now();
    HttpConnection phone(server.port(), AT_ONCE, "127.0.0.7");
    const Response page = phone.get("/");
    EXPECT_EQ(page.status, 200) << page.describe() << server.err();
    std::cout << "partial heads: answered in "
              << std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - began).count()
              << " ms\n";
    std::this_thread::sleep_for(milliseconds(200));
  }
  stop = true;
  reopen.join();
  EXPECT_TRUE(server.running());
}

}  // namespace
