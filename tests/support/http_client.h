// A deliberately small HTTP/1.1 client for the end-to-end tests: it speaks to
// 127.0.0.1 only, opens one connection per request and asks the server to
// close it, and never waits longer than its timeout, so a test that meets a
// silent server fails instead of hanging. Also the loopback socket helpers the
// tests need (a listener that holds a port, a free port, a readiness probe).
// HttpConnection, for the tests that need it, keeps one connection open instead.
//
// HttpClient is safe to use from several threads at once: a client keeps no
// state besides its port and timeout.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using Headers = std::vector<std::pair<std::string, std::string>>;
using FormFields = std::vector<std::pair<std::string, std::string>>;

// One answer of the server. `status` is 0 when nothing parseable came back
// (the connection was closed or the timeout ran out before a status line).
struct Response {
  int status = 0;
  Headers headers;    // in the order received, names as sent
  std::string body;   // de-chunked; empty for HEAD
  std::string raw;    // every byte received, for the malformed-request tests
  bool timed_out = false;

  // The first header of that name, compared without regard to case; empty when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // A one-line summary for assertion messages.
  std::string describe() const;
};

// Every request throws std::system_error when the port refuses the connection.
class HttpClient {
 public:
  explicit HttpClient(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // `headers` may replace the defaults Host and Connection (compared without case).
  Response get(std::string_view path, const Headers& headers = {}) const;
  Response head(std::string_view path, const Headers& headers = {}) const;
  // Sends the fields as application/x-www-form-urlencoded, in order; a key may repeat.
  Response post_form(std::string_view path, const FormFields& fields, const Headers& headers = {}) const;
  // Sends `raw` exactly as given and reads one answer, or whatever arrives until the
  // server closes or the timeout runs out. An answer to a request starting with
  // "HEAD " is read without a body.
  Response request(std::string_view raw) const;

  int port() const { return port_; }

 private:
  Response _exchange(std::string_view method, std::string_view path, const Headers& headers,
                     std::string_view body) const;

  int port_;
  std::chrono::milliseconds timeout_;
};

// One connection to 127.0.0.1 that stays open from request to request
// (keep-alive), for tests that hold many connections at once or send a request
// in pieces. Connects when made (throws when refused) and closes when it goes
// away. Not thread-safe: one thread owns a connection.
class HttpConnection {
 public:
  // `from`, when given, is the loopback address (127.0.0.2, ...) the
  // connection comes from, so that a test can play several devices.
  explicit HttpConnection(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                          std::string_view from = {});
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Sends a request that asks to keep the connection open and reads its answer;
  // status 0 once the server has closed the connection.
  Response get(std::string_view path, const Headers& headers = {});
  Response post_form(std::string_view path, const FormFields& fields, const Headers& headers = {});
  // Sends bytes exactly as given; false when the connection no longer takes them.
  bool send(std::string_view bytes);
  // Reads one answer; status 0 when the server closed or the timeout ran out first.
  Response read(bool head = false);
  // Every byte that arrives, interim answers included, until `end` has come,
  // the server closes the connection or the timeout runs out (what came in the
  // same read as `end` is in the result too).
  std::string read_until(std::string_view end);
  // Every byte that arrives until the server closes the connection or the
  // timeout runs out, such as the answers to pipelined requests.
  std::string read_until_closed();
  // False once the server has closed the connection or said it will.
  bool open() const { return !closed_; }
  // True once the server has closed the connection; waits for nothing and
  // reads nothing of an answer that came.
  bool closed_by_server();

 private:
  // Reads until `end` has come (never, when absent), the server closes or the timeout runs out.
  std::string _receive(std::optional<std::string_view> end);

  int fd_ = -1;
  int port_;
  std::chrono::milliseconds timeout_;
  bool closed_ = false;
};

// Form encoding: letters, digits and "-._*" stay, a space becomes "+", every other byte %XX.
std::string url_encode(std::string_view text);
std::string form_encode(const FormFields& fields);
// Undoes both "+" and %XX; a "%" not followed by two hex digits stays as it is.
std::string url_decode(std::string_view text);
// The decoded value of the first query parameter `name` in a URL or path
// ("/game/3?chyba=..."); absent when there is no such parameter.
std::optional<std::string> query_param(std::string_view url, std::string_view name);

// A listening TCP socket on 127.0.0.1, closed when the object goes away. Port 0 picks a free one.
class LoopbackListener {
 public:
  explicit LoopbackListener(int port = 0);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }

 private:
  int fd_;
  int port_;
};

// True when a TCP connection to 127.0.0.1:port is accepted right now.
bool port_accepts(int port);
