#include "web/http/stream.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <iterator>
#include <string>

#include "web/http/message.h"

namespace web {

namespace {

constexpr std::size_t LONGEST_METHOD = 32;  // longer than any the parser knows
constexpr std::size_t NAME_KEPT = 16;       // enough of a field name to tell Expect
constexpr std::size_t VALUE_KEPT = 64;      // enough of its value to tell 100-continue

bool _known(std::string_view method) {
#define VELMO_KNOWN_METHOD(number, name, text) #text,
  static constexpr std::string_view KNOWN[] = {HTTP_METHOD_MAP(VELMO_KNOWN_METHOD)};
#undef VELMO_KNOWN_METHOD
  return std::find(std::begin(KNOWN), std::end(KNOWN), method) != std::end(KNOWN);
}

// A character of a token, the syntax of a method.
bool _token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Keeps at most one character more than `limit`: enough to tell a longer text apart.
void _append_kept(std::string& kept, const char* at, std::size_t length, std::size_t limit) {
  if (kept.size() <= limit) kept.append(at, std::min(length, limit + 1 - kept.size()));
}

RequestFilter& _filter(http_parser* parser) { return *static_cast<RequestFilter*>(parser->data); }

}  // namespace

RequestFilter::RequestFilter() {
  http_parser_init(&parser_, HTTP_REQUEST);
  http_parser_settings_init(&settings_);
  settings_.on_message_begin = &RequestFilter::_on_message_begin;
  settings_.on_url = &RequestFilter::_on_url;
  settings_.on_body = &RequestFilter::_on_body;
  settings_.on_header_field = &RequestFilter::_on_header_field;
  settings_.on_header_value = &RequestFilter::_on_header_value;
  settings_.on_headers_complete = &RequestFilter::_on_headers_complete;
  settings_.on_message_complete = &RequestFilter::_on_message_complete;
}

void RequestFilter::read(std::string_view in, std::string& out) {
  while (!in.empty()) {
    switch (mode_) {
      case Mode::start:
        in = _start(in, out);
        break;
      case Mode::message:
        in = _parse(in, out);
        break;
      case Mode::refused:
        return;
    }
  }
}

bool RequestFilter::take_continue() { return std::exchange(continue_, false); }

// Between requests: blank lines pass, the method is held back until it is whole
// and then given on, or its stand-in. Anything else is for the parser to refuse.
std::string_view RequestFilter::_start(std::string_view in, std::string& out) {
  std::size_t at = 0;
  if (method_.empty()) {
    while (at < in.size() && (in[at] == '\r' || in[at] == '\n')) ++at;
    if (at > 0) {
      _parse(in.substr(0, at), out);
      return in.substr(at);
    }
    ++requests_;
  }
  while (at < in.size() && _token_char(in[at]) && method_.size() <= LONGEST_METHOD) method_ += in[at++];
  if (at == in.size() && method_.size() <= LONGEST_METHOD) return {};  // the method goes on in the next bytes
  std::string given = std::move(method_);
  method_.clear();
  mode_ = Mode::message;
  // A method cut off at its greatest length may end just where these bytes do.
  if (!given.empty() && at < in.size() && in[at] == ' ' && (!_known(given) || given == "CONNECT"))
    given = STAND_IN_METHOD;
  _parse(given, out);
  return in.substr(at);
}

// Hands `in` to the parser and on to `out`, up to the end of a request; gives
// what follows it.
std::string_view RequestFilter::_parse(std::string_view in, std::string& out) {
  if (in.empty()) return in;  // the parser would take no bytes for the end of the stream
  parser_.data = this;
  given_ = std::exchange(held_, {});
  name_end_ = 0;  // the held byte, if a name goes on from it
  renamed_.clear();
  begin_ = in.data();
  end_ = in.data() + in.size();
  const std::size_t parsed = http_parser_execute(&parser_, &settings_, in.data(), in.size());
  const auto error = HTTP_PARSER_ERRNO(&parser_);
  // The parser reads a request line without a version as HTTP/0.9, which
  // sends no head and takes an answer without one.
  if (!refusal_ && parser_.http_major == 0 && parser_.http_minor == 9) _refuse(0);
  if (error != HPE_OK && error != HPE_PAUSED && !refusal_) _refuse(error == HPE_HEADER_OVERFLOW ? 431 : 400);
  if (refusal_) return {};
  const bool ended = error == HPE_PAUSED;  // a request ended: the next one starts after it
  given_.append(in.substr(0, ended ? parsed : in.size()));
  // "Upgrade" becomes "Upgrad_", a field that means nothing to the server.
  for (const std::size_t last : renamed_) given_[last] = '_';
  if (in_name_) {
    held_ = given_.back();
    given_.pop_back();
  }
  out.append(given_);
  if (!ended) return {};
  http_parser_pause(&parser_, 0);
  mode_ = Mode::start;
  return in.substr(parsed);
}

void RequestFilter::_refuse(int status) {
  refusal_ = status;
  mode_ = Mode::refused;
  continue_ = false;
}

// The callbacks return -1, which stops the parser, for a request past a limit.
int RequestFilter::_on_message_begin(http_parser* parser) {
  RequestFilter& filter = _filter(parser);
  filter.field_.clear();
  filter.expect_.clear();
  filter.in_value_ = filter.in_expect_ = filter.in_name_ = filter.head_done_ = false;
  filter.target_ = filter.name_ = filter.value_ = filter.fields_ = filter.hosts_ = filter.body_ = 0;
  return 0;
}

int RequestFilter::_on_url(http_parser* parser, const char*, std::size_t length) {
  RequestFilter& filter = _filter(parser);
  filter.target_ += length;
  if (filter.target_ <= MAX_TARGET) return 0;
  filter._refuse(414);
  return -1;
}

int RequestFilter::_on_header_field(http_parser* parser, const char* at, std::size_t length) {
  RequestFilter& filter = _filter(parser);
  if (filter.in_value_) {
    filter.field_.clear();
    filter.name_ = 0;
  }
  filter.in_value_ = false;
  _append_kept(filter.field_, at, length, NAME_KEPT);
  filter.name_ += length;
  if (filter.name_ > MAX_FIELD_NAME) {
    filter._refuse(431);
    return -1;
  }
  // The parser takes spaces into a name, so "Host : x" would name no Host.
  if (std::string_view(at, length).find(' ') != std::string_view::npos) {
    filter._refuse(400);
    return -1;
  }
  if (length > 0) filter.name_end_ = filter.given_.size() + static_cast<std::size_t>(at - filter.begin_) + length - 1;
  // A piece of a name that reaches the end of the bytes read may go on in the next.
  filter.in_name_ = at + length == filter.end_;
  if (filter.in_name_) return 0;
  if (same_token(filter.field_, "host")) ++filter.hosts_;
  if (same_token(filter.field_, "upgrade")) filter.renamed_.push_back(filter.name_end_);
  return 0;
}

int RequestFilter::_on_header_value(http_parser* parser, const char* at, std::size_t length) {
  RequestFilter& filter = _filter(parser);
  if (!filter.in_value_) {
    filter.in_expect_ = same_token(filter.field_, "expect");
    if (filter.in_expect_ && !filter.expect_.empty()) filter.expect_ += ',';  // a repeated field joins the list
    filter.value_ = 0;
    ++filter.fields_;
  }
  filter.in_value_ = true;
  if (filter.in_expect_) _append_kept(filter.expect_, at, length, VALUE_KEPT);
  filter.value_ += length;
  if (filter.value_ <= MAX_FIELD_VALUE && filter.fields_ <= MAX_FIELDS) return 0;
  filter._refuse(431);
  return -1;
}

int RequestFilter::_on_body(http_parser* parser, const char*, std::size_t length) {
  RequestFilter& filter = _filter(parser);
  filter.body_ += length;
  if (filter.body_ <= MAX_BODY) return 0;
  filter._refuse(413);
  return -1;
}

int RequestFilter::_on_headers_complete(http_parser* parser) {
  RequestFilter& filter = _filter(parser);
  // A declared length past the limit is refused before its body comes.
  if (parser->content_length != ULLONG_MAX && parser->content_length > MAX_BODY) {
    filter._refuse(413);
    return -1;
  }
  const bool http11 = parser->http_major > 1 || (parser->http_major == 1 && parser->http_minor >= 1);
  if (filter.hosts_ > 1 || (http11 && filter.hosts_ == 0)) {
    filter._refuse(400);
    return -1;
  }
  // The server reads the head without its Upgrade field (renamed above), so
  // for it what follows is HTTP, and so it is for this parser. (It reads the
  // flag after this callback, which may change it.)
  parser->upgrade = 0;
  filter.head_done_ = true;
  const bool body_follows =
      (parser->flags & F_CHUNKED) != 0 || (parser->content_length > 0 && parser->content_length != ULLONG_MAX);
  filter.continue_ = http11 && body_follows && same_token(filter.expect_, "100-continue");
  return 0;
}

int RequestFilter::_on_message_complete(http_parser* parser) {
  RequestFilter& filter = _filter(parser);
  filter.continue_ = false;
  http_parser_pause(parser, 1);  // so that the caller learns where the request ends
  return 0;
}

std::string refusal_answer(int status) {
  const bool too_large = status == 413 || status == 414 || status == 431;
  // What is too large, as a sentence of its status's heading; anything else is a request of the wrong shape.
  const StatusTexts texts = status_texts(too_large ? status : 400);
  const std::string said = too_large ? std::string(texts.title) + "." : "Požadavek nemá správný tvar.";
  const std::string body = said + "\n";
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(texts.reason) +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n\r\n" + body;
}

}  // namespace web
