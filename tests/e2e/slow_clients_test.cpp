// A hostile network: connections that never send anything, a client that
// sends its request a byte a second, oversized and malformed requests. None of
// them may keep the server from answering an ordinary request at once, grow it
// without bound, make it fail with a 5xx or crash, or store anything.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game_steps.h"
#include "http_client.h"
#include "server_process.h"

namespace {

using std::chrono::milliseconds;

constexpr int IDLE_CONNECTIONS = 200;
constexpr long RSS_BOUND_KB = 100 * 1024;
const auto AT_ONCE = milliseconds(2000);  // generous: "at once" for a person at the table

class HostileClients : public ::testing::Test {
 protected:
  ServerProcess server{{.env = {{"VELMO_HOST", "127.0.0.1"}}}};
  HttpClient http = server.client();
  std::string entry = start_game(http, {"Eva", "Adam"}, 500);

  // Rows of every table, to see that a refused request stored nothing.
  std::vector<std::int64_t> _rows() const {
    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
    std::vector<std::int64_t> counts;
    for (const char* table : {"players", "games", "game_players", "turns"})
      counts.push_back(db.execAndGet(std::string("SELECT count(*) FROM ") + table).getInt64());
    return counts;
  }

  void _expect_served_at_once() {
    const Response r = HttpClient(server.port(), AT_ONCE).get("/");
    EXPECT_EQ(r.status, 200) << r.describe();
  }
};

TEST_F(HostileClients, IdleAndSlowConnectionsNeitherBlockNorBloatTheServer) {
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < IDLE_CONNECTIONS; ++i) idle.push_back(std::make_unique<HttpConnection>(server.port()));

  // A byte a second: the server may wait for the rest, but only on this connection.
  std::atomic<bool> stop{false};
  std::thread slow([&] {
    HttpConnection trickle(server.port());
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(100, 'a') + "\r\n\r\n";
    for (char byte : request) {
      if (stop || !trickle.send(std::string(1, byte))) return;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the trickle is under way
  for (int i = 0; i < 5; ++i) _expect_served_at_once();
  EXPECT_EQ(http.get(entry).status, 200);

  const long rss_kb = proc_status_kb(server.pid(), "VmRSS");
  std::cout << "slow clients: server VmRSS " << rss_kb << " kB with " << IDLE_CONNECTIONS
            << " idle connections and a trickling one\n";
  EXPECT_GT(rss_kb, 0);
  EXPECT_LT(rss_kb, RSS_BOUND_KB);
  stop = true;
  slow.join();
  EXPECT_TRUE(server.running());
}

// A head that never ends, whether nothing more comes or a byte every half
// second, is closed after a few seconds, long before the limit for a whole
// request; a kept-alive connection's next head has its own time.
TEST_F(HostileClients, AHeadThatNeverEndsIsClosedWithinAFewSeconds) {
  const struct {
    const char* what;
    bool trickle;
    bool kept_alive;
  } cases[] = {{"nothing more comes", false, false}, {"a byte every half second", true, false},
               {"after a request on the same connection", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpConnection slow(server.port(), std::chrono::seconds(20));
    if (c.kept_alive) {
      ASSERT_EQ(slow.get("/").status, 200);
    }
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    const auto closed_by = began + std::chrono::seconds(12);
    while (!slow.closed_by_server() && std::chrono::steady_clock::now() < closed_by) {
      std::this_thread::sleep_for(milliseconds(500));
      if (c.trickle) slow.send("a");
    }
    EXPECT_TRUE(slow.closed_by_server()) << "still open after 12 s";
    std::cout << "a head that never ends: closed after "
              << std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - began).count() << " ms\n";
    _expect_served_at_once();
  }
}

// A turn whose head reaches the server while it is still finishing the answer
// to the turn before on the same kept-alive connection (a busy server, a quick
// phone), and whose body follows in a later segment. Sending the next head
// together with the previous turn makes that moment certain.
TEST_F(HostileClients, PostWhoseBodyArrivesLateOnAKeptAliveConnectionIsAnswered) {
  const std::string body = "value=0";
  const std::string head = "POST " + entry + "/turn HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    HttpConnection phone(server.port());
    ASSERT_TRUE(phone.send(head + body + head));
    const Response first = phone.read();
    EXPECT_EQ(first.status, 302) << first.describe();
    std::this_thread::sleep_for(milliseconds(50));
    phone.send(body);
    const Response second = phone.read();
    EXPECT_EQ(second.status, 302) << second.describe();
  }
}

std::size_t _count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Posts sent one after the other without waiting for their answers: every
// post that is stored is answered, in order, and none after a post that asks
// to close the connection is carried out.
TEST_F(HostileClients, PipelinedPostsAreEachAnsweredOrNotCarriedOut) {
  const std::string long_game = start_game(http, {"Olga", "Petr"}, 1'000'000);
  const std::int64_t game = game_id_of(long_game);
  const auto turn = [&](int value, bool close) {
    const std::string body = "value=" + std::to_string(value);
    return "POST " + long_game + "/turn HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (close ? "Connection: close\r\n" : "") +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  const struct {
    int posts;
    int closing;  // the post that asks to close
  } cases[] = {{10, 10}, {10, 5}, {30, 30}};
  std::size_t stored = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.posts) + " posts, closing at " + std::to_string(c.closing));
    std::string requests;
    for (int i = 1; i <= c.posts; ++i) requests += turn(static_cast<int>(stored) + i, i == c.closing);
    HttpConnection phone(server.port());
    ASSERT_TRUE(phone.send(requests));
    const std::string answers = phone.read_until_closed();
    EXPECT_EQ(_count(answers, "HTTP/1.1 302 Found\r\n"), static_cast<std::size_t>(c.closing)) << answers;
    EXPECT_EQ(_count(answers, "HTTP/1.1 "), static_cast<std::size_t>(c.closing));

    SQLite::Database db(server.db_path().string(), SQLite::OPEN_READONLY);
    const auto turns = stored_turns(db, game);
    ASSERT_EQ(turns.size(), stored + c.closing);
    for (std::size_t k = stored; k < turns.size(); ++k) EXPECT_EQ(turns[k].value, static_cast<std::int64_t>(k + 1));
    stored = turns.size();
  }
}

struct Hostile {
  const char* what;
  std::string raw;
  int status;  // 0: closed at once without an answer
};

std::string _garbage(std::size_t n) {
  std::mt19937 random(99);
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>(random() % 256);
  return bytes;
}

std::string _form_post(const std::string& path, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

std::vector<Hostile> _hostile(const std::string& entry) {
  std::string many_fields;
  for (int i = 0; i < 200; ++i) many_fields += "X-Field-" + std::to_string(i) + ": x\r\n";
  const std::string names = "player=Olga&player=Petr&final_score=100";
  return {
      {"a 10 MB body", _form_post("/game", names + "&x=" + std::string(10 * 1024 * 1024, 'a')), 413},
      {"a body just over 64 KB", _form_post("/game", names + "&x=" + std::string(64 * 1024, 'a')), 413},
      {"a chunked body over 64 KB",
       "POST /game HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Transfer-Encoding: chunked\r\n\r\n10000\r\n" +
           names + "&x=" + std::string(0x10000 - names.size() - 3, 'a') + "\r\n1\r\na\r\n0\r\n\r\n",
       413},
      {"a 100 KB header line",
       "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(100 * 1024, 'b') + "\r\n\r\n", 431},
      {"a 9 KB header line", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(9 * 1024, 'b') + "\r\n\r\n",
       431},
      {"200 header fields", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + many_fields + "\r\n", 431},
      {"a 20 KB URL", "GET /?chyba=" + std::string(20 * 1024, 'c') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414},
      {"two lengths",
       "POST /game HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 39\r\nContent-Length: 40\r\n\r\n" +
           names,
       400},
      {"a 40-character method", std::string(40, 'G') + " / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
      {"garbage bytes", _garbage(4096), 400},
      {"a bad request line", "HELLO THERE\r\n\r\n", 400},
      {"HTTP/0.9", "GET /\r\n", 0},
      {"invalid percent-encoding in the path", "GET /game/%zz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
      {"a cut percent escape in the path", "GET /static/style.css% HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
      {"invalid percent-encoding in a new game", _form_post("/game", "player=%zz&player=Petr"), 400},
      {"invalid percent-encoding in a turn", _form_post(entry + "/turn", "value=1%g0"), 400},
      {"non-UTF-8 bytes in a new game", _form_post("/game", "player=Ol%FF%FEga&player=Petr"), 400},
      {"raw non-UTF-8 bytes in a turn", _form_post(entry + "/turn", "value=1\xff"), 400},
      {"a chunked body longer than its chunk says",
       "POST /game HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Transfer-Encoding: chunked\r\n\r\n3\r\n" +
           names + "\r\n0\r\n\r\n",
       400},
      {"a chunk size that is not a number",
       "POST /game HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Transfer-Encoding: chunked\r\n\r\nzz\r\n" +
           names + "\r\n0\r\n\r\n",
       400},
  };
}

TEST_F(HostileClients, OversizedAndMalformedRequestsAreRefusedAndStoreNothing) {
  const auto before = _rows();
  for (const auto& hostile : _hostile(entry)) {
    SCOPED_TRACE(hostile.what);
    const Response r = HttpClient(server.port(), milliseconds(5000)).request(hostile.raw);
    EXPECT_FALSE(r.timed_out) << "neither an answer nor a close";
    EXPECT_EQ(r.status, hostile.status) << r.describe();
    if (hostile.status == 0) {
      EXPECT_EQ(r.raw, "");
    }
    ASSERT_TRUE(server.running()) << server.err();
    _expect_served_at_once();
    EXPECT_EQ(_rows(), before);
  }
  EXPECT_EQ(server.err().find("selhal"), std::string::npos) << server.err();
}

// A refusal says why in Czech and ends the connection, also one kept alive.
TEST_F(HostileClients, ARefusalEndsAKeptAliveConnection) {
  HttpConnection phone(server.port());
  ASSERT_EQ(phone.get("/").status, 200);
  ASSERT_TRUE(phone.send("GET /?chyba=" + std::string(9 * 1024, 'c') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  const std::string answer = phone.read_until_closed();
  EXPECT_FALSE(phone.open()) << "the connection stays open";
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 414 URI Too Long\r\n")) << answer;
  EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\nAdresa požadavku je příliš dlouhá.\n")) << answer;
}

}  // namespace
