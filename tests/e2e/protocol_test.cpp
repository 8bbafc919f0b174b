// What HTTP/1.1 clients other than browsers may send: methods that no route
// has (or that the server's parser has never heard of), request targets in
// absolute form, `Expect: 100-continue`, media types in another case or
// spacing. Each gets the answer the protocol asks for, from the real server,
// to requests sent byte for byte as written here.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http_client.h"
#include "server_process.h"

namespace {

class Protocol : public ::testing::Test {
 protected:
  ServerProcess server{{.env = {{"VELMO_HOST", "127.0.0.1"}}}};
  HttpClient http = server.client();
  const std::string host = "127.0.0.1:" + std::to_string(server.port());

  // A request with the usual head fields after its request line, and `body`.
  std::string _request(const std::string& line, const std::string& fields = "", const std::string& body = "") const {
    return line + "\r\nHost: " + host + "\r\nConnection: close\r\n" + fields +
           (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") + "\r\n" + body;
  }
};

TEST_F(Protocol, UnusualButValidRequestsAreAnsweredAsTheProtocolAsks) {
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  const std::string seats = "player=Olga&player=Petr";
  const struct {
    std::string what, raw;
    int status;
    std::string header, contains;  // a header of the answer and a part of its value
  } cases[] = {
      {"a method the parser does not know", _request("FOO / HTTP/1.1"), 405, "Allow", "GET"},
      {"an unknown method on a form's path", _request("FOO /game HTTP/1.1"), 405, "Allow", "POST"},
      {"an unknown method on no route's path", _request("FOO /nowhere HTTP/1.1"), 404, "", ""},
      {"a method in lower case", _request("get / HTTP/1.1"), 405, "Allow", "GET"},
      {"an unknown method with a body", _request("FOO /game HTTP/1.1", form, seats), 405, "Allow", "POST"},
      {"a method the parser knows and no route has", _request("PROPFIND / HTTP/1.1"), 405, "Allow", "GET"},
      {"a target in absolute form", _request("GET http://" + host + "/static/style.css HTTP/1.1"), 200, "Content-Type",
       "text/css"},
      {"an absolute form without a path", _request("GET HTTP://" + host + " HTTP/1.1"), 200, "Content-Type",
       "text/html"},
      // The host that an absolute target names is the one the server checks, not the Host header.
      {"an absolute form naming a foreign host", _request("GET http://example.com/ HTTP/1.1"), 421, "", ""},
      {"an absolute form beside a foreign Host header",
       "GET http://" + host + "/ HTTP/1.1\r\nHost: example.com\r\nConnection: close\r\n\r\n", 200, "", ""},
      {"a form posted to an absolute target", _request("POST http://" + host + "/game HTTP/1.1", form, seats), 302,
       "Location", "/game/"},
      {"HTTP/1.0 without Host", "GET /static/style.css HTTP/1.0\r\n\r\n", 200, "Content-Type", "text/css"},
      {"a media type in capitals",
       _request("POST /game HTTP/1.1", "Content-Type: Application/X-WWW-Form-Urlencoded\r\n", seats), 302, "Location",
       "/game/"},
      {"a space before the parameters of the media type",
       _request("POST /game HTTP/1.1", "Content-Type: application/x-www-form-urlencoded ; charset=UTF-8\r\n", seats),
       302, "Location", "/game/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Response r = http.request(c.raw);
    EXPECT_EQ(r.status, c.status) << r.describe();
    if (!c.header.empty()) {
      EXPECT_NE(r.header(c.header).find(c.contains), std::string::npos) << r.describe();
    }
  }
  EXPECT_TRUE(server.running()) << server.err();
}

// Heads that HTTP/1.1 makes a server refuse, though a lenient parser reads
// them: answered 400 with the message, and the connection closed.
TEST_F(Protocol, MalformedHeadsAreRefusedWithTheirMessage) {
  const std::string line = "GET / HTTP/1.1\r\n";
  const std::string close = "Connection: close\r\n";
  const struct {
    std::string what, raw;
  } cases[] = {
      {"HTTP/1.1 without Host", line + close + "\r\n"},
      {"a space before the colon of Host", line + "Host : " + host + "\r\n" + close + "\r\n"},
      {"a space before another colon", line + "Host: " + host + "\r\nAccept : */*\r\n" + close + "\r\n"},
      {"two Host fields", line + "Host: " + host + "\r\nHost: " + host + "\r\n" + close + "\r\n"},
      {"white space before the first field", line + " Host: " + host + "\r\n" + close + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Response r = http.request(c.raw);
    EXPECT_EQ(r.status, 400) << r.describe();
    EXPECT_EQ(r.body, "Požadavek nemá správný tvar.\n") << r.describe();
  }
  EXPECT_TRUE(server.running()) << server.err();
}

// velmo speaks no other protocol: a head that asks for one is answered as an
// ordinary request, and so are the requests sent behind it.
TEST_F(Protocol, AnUpgradeAndTheRequestBehindItAreBothAnswered) {
  const struct {
    std::string what, fields;
  } cases[] = {
      {"a WebSocket", "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"},
      {"HTTP/2 in clear text", "Connection: Upgrade, HTTP2-Settings\r\nUpgrade: h2c\r\nHTTP2-Settings: AAMAAABkAAQAAP__\r\n"},
  };
  const std::string next = "GET /static/style.css HTTP/1.1\r\nHost: " + host + "\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpConnection connection(server.port());
    ASSERT_TRUE(connection.send("GET / HTTP/1.1\r\nHost: " + host + "\r\n" + c.fields + "\r\n" + next + "\r\n" + next +
                                "Connection: close\r\n\r\n"));
    const std::string answers = connection.read_until_closed();
    std::size_t answered = 0;
    for (auto at = answers.find("HTTP/1.1 "); at != std::string::npos; at = answers.find("HTTP/1.1 ", at + 1)) {
      EXPECT_EQ(answers.substr(at, 15), "HTTP/1.1 200 OK") << answers.substr(at, 200);
      ++answered;
    }
    EXPECT_EQ(answered, 3u) << answers.substr(0, 2000);
    EXPECT_NE(answers.rfind("text/css"), std::string::npos);
  }
}

TEST_F(Protocol, AnUnknownMethodLeavesAKeptAliveConnectionUsable) {
  HttpConnection connection(server.port());
  ASSERT_TRUE(connection.send("FOO /game HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 5\r\n\r\nhello"));
  const Response refused = connection.read();
  EXPECT_EQ(refused.status, 405) << refused.describe();
  const Response next = connection.get("/static/style.css");
  EXPECT_EQ(next.status, 200) << next.describe();
}

// The client holds the body back until the server says to go on; without that
// word it would wait (curl: a second) before sending it anyway.
TEST_F(Protocol, ExpectContinueIsAnsweredBeforeTheBodyIsSent) {
  const std::string seats = "player=Olga&player=Petr";
  const std::string head = "POST /game HTTP/1.1\r\nHost: " + host +
                           "\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Expect: 100-continue\r\nContent-Length: " +
                           std::to_string(seats.size()) + "\r\n\r\n";
  // The limit only ends the test when the word never comes; it is no speed target.
  HttpConnection client(server.port(), std::chrono::seconds(10));
  ASSERT_TRUE(client.send(head));
  EXPECT_EQ(client.read_until("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(client.send(seats));
  const std::string answer = client.read_until("\r\n\r\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 302 ")) << answer;
  EXPECT_NE(answer.find("Location: /game/"), std::string::npos) << answer;
}

}  // namespace
