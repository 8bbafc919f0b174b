// web http message: the request as it came and the answer to it, and the
// decoding of forms, queries and paths. Pure, and it knows no route, page or
// store; any thread may call all of this.
#pragma once

#include <chrono>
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

// Malformed input that cannot be read (bad percent-encoding, invalid UTF-8): 400.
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

// What a status is called, written once for every answer that gives it: the
// reason phrase of the status line, and the Czech heading of its short page.
struct StatusTexts {
  std::string_view reason;  // "Not Found"
  std::string_view title;   // "Stránka nenalezena"
};
StatusTexts status_texts(int status);

struct Response {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A body that other answers share (the one copy of the database that every
  // download in flight sends), sent in place of `body` and never copied.
  std::shared_ptr<const std::string> shared_body;
  // Better not sent yet: the server holds the request, on no thread, and
  // carries it out again when one of these topics is woken, and at the latest
  // once `wait_most` has passed since the request came; that last answer goes
  // whatever it says. Empty: this is the answer.
  std::vector<std::string> wait_for;
  std::chrono::milliseconds wait_most{0};
  // What the request changed: the held requests waiting for any of these
  // topics are carried out again once this answer is made.
  std::vector<std::string> wakes;
};

// What the application reads of one request as it arrives; a header that
// was not sent is empty.
struct Incoming {
  std::string_view method;
  std::string_view target;  // as the request line gives it: the path with its query, or in absolute form
  std::string_view body;
  std::string_view content_type;
  std::string_view host;
  std::string_view origin;
  std::string_view fetch_site;  // Sec-Fetch-Site
  std::string_view if_none_match;
  std::string_view referer;
};

}  // namespace web
