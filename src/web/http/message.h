// web frame: the request, the answer, form and path decoding and the standard
// answers, shared by every page and action. It knows no route: building URLs
// from route names is the route table's (web/app/routes.h).
//
// A Request is the scratch space of one request: its decoded query and form,
// its path parameters and its database connection, opened on first use and
// closed (never committed) when the request ends. A Request belongs to the one
// worker thread that serves it.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

// Decoded name/value pairs in the order they came, repeated names kept.
using Params = std::vector<std::pair<std::string, std::string>>;

// The first value of `name`, or nothing.
std::optional<std::string> param(const Params& params, std::string_view name);
// Every value of `name`, in order.
std::vector<std::string> params(const Params& params, std::string_view name);

// Malformed input the frame cannot read (bad percent-encoding, invalid UTF-8): 400.
class BadRequest : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decodes application/x-www-form-urlencoded text (a query or a form body):
// "+" is a space, %XX a byte; the result must be UTF-8 without NUL bytes.
// Throws BadRequest otherwise.
Params decode_form(std::string_view text);

// Decodes the %XX escapes of a request path; throws BadRequest as above.
std::string decode_path(std::string_view raw);

// The path and query of a request target. A target in absolute form
// ("http://host:port/stats?x", which a server must accept) loses its scheme and
// host; any other target comes back as it is.
std::string origin_form(std::string_view target);
// The host (and port) that a target in absolute form names; empty for any other.
std::string_view target_host(std::string_view target);

// True when `text`, without the spaces and tabs around it, is `lower` in any mix
// of ASCII case: how HTTP compares field names, media types and expectations.
bool same_token(std::string_view text, std::string_view lower);

// True when a Content-Type names a URL-encoded form: the media type compared as
// above, any parameters after ";" ignored.
bool is_form(std::string_view content_type);

// Percent-encodes UTF-8 text for a query value.
std::string url_encode(std::string_view text);

struct Response {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A body that other answers share (the one copy of the database that every
  // download in flight sends), sent in place of `body` and never copied.
  std::shared_ptr<const std::string> shared_body;
};

class Request {
 public:
  // `path_values` are the route's path parameters as the path gave them; a
  // "game_id" among them must be a whole number.
  Request(std::string method, std::string path, Params path_values, Params query, Params form);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  const std::string method;
  const std::string path;
  const Params query;
  const Params form;
  const Params path_values;
  const std::int64_t game_id;  // the <int:game_id> path segment as a number, where the route has one; else 0

  // The request connection: opened through storage::connect on first use,
  // the same connection on every later call within this request.
  SQLite::Database& db();
  // Closes the connection without committing; runs at the end of every request.
  void close_db();

 private:
  std::optional<SQLite::Database> db_;
};

// A 302 answer to `location`.
Response redirect(std::string location);

// The short standard answers; a message, when given, is shown below the
// heading as text.
Response plain_status(int status, std::string_view message = {});

}  // namespace web
