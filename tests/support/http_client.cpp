/*
 * A test HTTP/1.1 client that talks only to 127.0.0.1. HttpClient opens a fresh connection per
 * request and sends "Connection: close". HttpConnection keeps one socket across requests and
 * records in closed_ that the peer has gone, after which its calls return an empty Response or
 * string. Both build requests with _compose, send with _send_all and read with _read_answer, which
 * reparses all bytes received so far after each recv until a whole answer is present, the peer
 * closes or the timeout passes.
 */
#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

// Owns one socket descriptor and closes it on every path.
class Socket {
 public:
  // SOCK_CLOEXEC keeps the descriptor out of any process the test spawns.
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  // Releases ownership to a caller that closes the descriptor itself.
  int release() {
    // Afterwards the destructor sees -1 and closes nothing.
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

sockaddr_in _loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 leaves the choice to the kernel when the socket is bound or connected.
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool _connect(const Socket& socket, int port) {
  sockaddr_in address = _loopback(port);
  return ::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

char _lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII case-insensitive comparison, used for header names and the "close" token.
bool _same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (_lower(a[i]) != _lower(b[i])) return false;
  return true;
}

std::string_view _trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

int _hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a chunked body that starts at `at`; absent while more bytes are needed.
std::optional<std::string> _dechunk(std::string_view data, size_t at) {
  std::string body;
  while (true) {
    size_t line_end = data.find("\r\n", at);
    if (line_end == std::string_view::npos) return std::nullopt;
    size_t size = 0;
    std::string_view size_text = data.substr(at, line_end - at);
    size_t digits = 0;
    // Only the leading hex digits count, so a line "1a;x" gives size 26 and the rest, such as a
    // chunk extension, is ignored.
    while (digits < size_text.size() && _hex_digit(size_text[digits]) >= 0)
      size = size * 16 + static_cast<size_t>(_hex_digit(size_text[digits++]));
    // A size line that starts with no hex digit cannot be chunked framing.
    if (digits == 0) throw std::runtime_error("bad chunk size line: " + std::string(size_text));
    at = line_end + 2;
    // The zero-size chunk ends the body; trailer lines are skipped until the empty line.
    if (size == 0) {
      // Trailer fields, then the empty line that ends the message.
      while (true) {
        size_t end = data.find("\r\n", at);
        if (end == std::string_view::npos) return std::nullopt;
        if (end == at) return body;
        at = end + 2;
      }
    }
    // The 2 covers the CRLF after the chunk data, which is skipped without being checked.
    if (data.size() < at + size + 2) return std::nullopt;
    body.append(data.substr(at, size));
    at += size + 2;
  }
}

enum class Parse { incomplete, complete };

// Fills `response` from the bytes received so far. `closed` says that no more will come,
// which ends a body that has neither a length nor chunks. Interim 1xx answers are skipped.
Parse _parse(std::string_view data, bool head, bool closed, Response& response) {
  size_t start = 0;
  while (true) {
    size_t head_end = data.find("\r\n\r\n", start);
    if (head_end == std::string_view::npos) return Parse::incomplete;
    std::string_view block = data.substr(start, head_end - start);
    size_t line_end = block.find("\r\n");
    std::string_view status_line = block.substr(0, line_end);
    // "HTTP/1.1 200" is exactly 12 characters, and the code is read from positions 9 to 11. A
    // non-numeric code makes std::stoi throw.
    if (status_line.substr(0, 5) != "HTTP/" || status_line.size() < 12)
      throw std::runtime_error("not an HTTP status line: " + std::string(status_line));
    response.status = std::stoi(std::string(status_line.substr(9, 3)));
    // Cleared so that the headers of a 1xx head parsed earlier in the same buffer are not kept.
    response.headers.clear();
    while (line_end != std::string_view::npos) {
      size_t next = block.find("\r\n", line_end + 2);
      // The last header line has no CRLF after it inside the block, so npos takes the rest.
      std::string_view line = block.substr(line_end + 2, next == std::string_view::npos
                                                              ? std::string_view::npos
                                                              : next - line_end - 2);
      size_t colon = line.find(':');
      // Lines without a colon are dropped.
      if (colon != std::string_view::npos)
        response.headers.emplace_back(std::string(line.substr(0, colon)),
                                      std::string(_trim(line.substr(colon + 1))));
      line_end = next;
    }
    size_t body_start = head_end + 4;
    if (response.status >= 100 && response.status < 200) {
      // The next head starts right after this one's blank line, and the loop parses it the same
      // way.
      start = body_start;
      continue;
    }
    // HEAD answers, 204 and 304 end at the blank line, even when they carry a Content-Length.
    if (head || response.status == 204 || response.status == 304) return Parse::complete;
    // Chunked is checked first, so a message that has both is read as chunked.
    if (response.header("Transfer-Encoding").find("chunked") != std::string::npos) {
      std::optional<std::string> body = _dechunk(data, body_start);
      if (!body) return Parse::incomplete;
      response.body = std::move(*body);
      return Parse::complete;
    }
    if (response.has_header("Content-Length")) {
      // A non-numeric length throws, which _parsed turns into "not complete".
      size_t length = std::stoul(response.header("Content-Length"));
      if (data.size() < body_start + length) return Parse::incomplete;
      response.body = std::string(data.substr(body_start, length));
      return Parse::complete;
    }
    // Neither length nor chunks: the body runs until the peer closes.
    response.body = std::string(data.substr(body_start));
    return closed ? Parse::complete : Parse::incomplete;
  }
}

// True when `data` holds a whole answer; bytes that are not HTTP never count as one.
bool _parsed(std::string_view data, bool head, bool closed, Response& response) {
  try {
    return _parse(data, head, closed, response) == Parse::complete;
  } catch (const std::exception&) {
    // A malformed answer keeps the reader waiting until close or timeout, and then yields an empty
    // Response.
    return false;
  }
}

// False when the connection stopped taking bytes before all were sent.
bool _send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE.
    ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // The server may close early on a bad request; what it answered is still read.
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

bool _given(const Headers& headers, std::string_view name) {
  for (const auto& header : headers)
    if (_same_name(header.first, name)) return true;
  return false;
}

// The bytes of one request; the defaults Host and Connection unless `headers` name them.
std::string _compose(std::string_view method, std::string_view path, const Headers& headers,
                     std::string_view body, int port, bool keep_alive) {
  std::string raw = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\n";
  // The default Host names the loopback address and port the client connects to.
  if (!_given(headers, "Host")) raw += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (!_given(headers, "Connection"))
    raw += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  for (const auto& [name, value] : headers) raw += name + ": " + value + "\r\n";
  // Only POST gets an automatic Content-Length.
  if (method == "POST" && !_given(headers, "Content-Length"))
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  raw += "\r\n";
  raw += body;
  return raw;
}

// Reads one answer from `fd` within `timeout`. `closed` is set when the peer
// closed the connection (or reset it) on the way.
Response _read_answer(int fd, bool head, std::chrono::milliseconds timeout, bool& closed) {
  const auto deadline = Clock::now() + timeout;
  Response response;
  while (true) {
    Response attempt;
    // A fresh Response each time, so nothing from an earlier, incomplete attempt carries over.
    if (_parsed(response.raw, head, closed, attempt)) {
      attempt.raw = std::move(response.raw);
      return attempt;
    }
    if (closed) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd waiting{fd, POLLIN, 0};
    // With no time left poll is skipped, and ready 0 counts as a timeout.
    int ready = left.count() > 0 ? ::poll(&waiting, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      response.timed_out = true;
      break;
    }
    char buffer[16384];
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) closed = true;  // an orderly close or a reset: no more bytes either way
    else response.raw.append(buffer, static_cast<size_t>(got));
  }
  // The server closed or went silent: a whole answer counts, a cut or missing one gives 0.
  Response partial;
  // Passing closed as true completes a body without length; anything still cut falls back to a
  // default Response.
  if (!_parsed(response.raw, head, true, partial)) partial = Response{};
  partial.raw = std::move(response.raw);
  partial.timed_out = response.timed_out;
  return partial;
}

}  // namespace

std::string Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (_same_name(key, name)) return value;
  return {};
}

bool Response::has_header(std::string_view name) const {
  for (const auto& header : headers)
    if (_same_name(header.first, name)) return true;
  return false;
}

std::string Response::describe() const {
  std::string text = "status " + std::to_string(status);
  if (timed_out) text += " (timed out)";
  if (has_header("Location")) text += ", Location: " + header("Location");
  text += ", " + std::to_string(raw.size()) + " bytes received";
  // Only error answers and failed reads show their body, cut to 300 bytes.
  if (status >= 400 || status == 0) text += ", body: " + body.substr(0, 300);
  return text;
}

HttpClient::HttpClient(int port, std::chrono::milliseconds timeout) : port_(port), timeout_(timeout) {}

Response HttpClient::get(std::string_view path, const Headers& headers) const {
  return _exchange("GET", path, headers, {});
}

Response HttpClient::head(std::string_view path, const Headers& headers) const {
  return _exchange("HEAD", path, headers, {});
}

Response HttpClient::post_form(std::string_view path, const FormFields& fields,
                               const Headers& headers) const {
  Headers all = headers;
  all.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  return _exchange("POST", path, all, form_encode(fields));
}

Response HttpClient::_exchange(std::string_view method, std::string_view path,
                               const Headers& headers, std::string_view body) const {
  return request(_compose(method, path, headers, body, port_, false));
}

Response HttpClient::request(std::string_view raw) const {
  Socket socket;
  if (!_connect(socket, port_))
    throw std::system_error(errno, std::generic_category(),
                            "connect to 127.0.0.1:" + std::to_string(port_));
  // Whether every byte went out is not checked; the answer is read either way.
  _send_all(socket.fd(), raw);
  bool closed = false;
  // HEAD is recognised from the raw bytes, so a raw HEAD request sent here is also read without a
  // body.
  return _read_answer(socket.fd(), raw.substr(0, 5) == "HEAD ", timeout_, closed);
}

HttpConnection::HttpConnection(int port, std::chrono::milliseconds timeout, std::string_view from)
    : port_(port), timeout_(timeout) {
  Socket socket;
  if (!from.empty()) {
    // The port is still chosen at connect: a port bound here alone would keep
    // a server of a later test from listening on it.
    const int one = 1;
    ::setsockopt(socket.fd(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in source = _loopback(0);
    // from must be an IPv4 text; the server then sees the connection come from that address.
    if (::inet_pton(AF_INET, std::string(from).c_str(), &source.sin_addr) != 1 ||
        ::bind(socket.fd(), reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
      throw std::system_error(errno, std::generic_category(), "bind to " + std::string(from));
  }
  if (!_connect(socket, port_))
    throw std::system_error(errno, std::generic_category(),
                            "connect to 127.0.0.1:" + std::to_string(port_));
  // Ownership moves only after connect succeeded; a throw above closes the socket through Socket's
  // destructor.
  fd_ = socket.release();
}

HttpConnection::~HttpConnection() { ::close(fd_); }

Response HttpConnection::get(std::string_view path, const Headers& headers) {
  // A failed send means the peer stopped taking bytes, and an empty Response is returned without
  // reading.
  if (!send(_compose("GET", path, headers, {}, port_, true))) return Response{};
  return read();
}

Response HttpConnection::post_form(std::string_view path, const FormFields& fields,
                                   const Headers& headers) {
  Headers all = headers;
  all.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  if (!send(_compose("POST", path, all, form_encode(fields), port_, true))) return Response{};
  return read();
}

bool HttpConnection::send(std::string_view bytes) {
  if (closed_) return false;
  if (!_send_all(fd_, bytes)) closed_ = true;
  return !closed_;
}

Response HttpConnection::read(bool head) {
  if (closed_) return Response{};
  Response answer = _read_answer(fd_, head, timeout_, closed_);
  // The server's "Connection: close" ends the connection, so later calls return at once instead of
  // using the socket.
  if (_same_name(answer.header("Connection"), "close")) closed_ = true;
  return answer;
}

std::string HttpConnection::read_until(std::string_view end) { return _receive(end); }

std::string HttpConnection::read_until_closed() { return _receive(std::nullopt); }

bool HttpConnection::closed_by_server() {
  pollfd waiting{fd_, POLLIN, 0};
  // poll with a zero timeout: no pending input means no close has been seen yet.
  if (closed_ || ::poll(&waiting, 1, 0) <= 0) return closed_;
  char byte = 0;
  // MSG_PEEK leaves a pending byte for a later read. 0 means an orderly close, and an error other
  // than "would block" means a reset.
  const auto got = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
  return closed_;
}

std::string HttpConnection::_receive(std::optional<std::string_view> end) {
  const auto deadline = Clock::now() + timeout_;
  std::string bytes;
  // Stops when end appears, the peer closes or the deadline passes; the bytes returned may lack
  // end.
  while (!closed_ && !(end && bytes.find(*end) != std::string::npos)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd waiting{fd_, POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&waiting, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[16384];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) closed_ = true;
    else bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

std::string url_encode(std::string_view text) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string encoded;
  // Space becomes '+' and '*' stays literal, as in HTML form encoding: "a b/c" gives "a+b%2Fc".
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '*') {
      encoded += static_cast<char>(c);
    } else if (c == ' ') {
      encoded += '+';
    } else {
      encoded += '%';
      // High nibble first, then low: '/' (0x2F) gives "%2F".
      encoded += HEX[c >> 4];
      encoded += HEX[c & 15];
    }
  }
  return encoded;
}

std::string form_encode(const FormFields& fields) {
  std::string encoded;
  for (const auto& [key, value] : fields) {
    if (!encoded.empty()) encoded += '&';
    encoded += url_encode(key) + "=" + url_encode(value);
  }
  return encoded;
}

std::string url_decode(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      decoded += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && _hex_digit(text[i + 1]) >= 0 &&
               _hex_digit(text[i + 2]) >= 0) {
      decoded += static_cast<char>(_hex_digit(text[i + 1]) * 16 + _hex_digit(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

std::optional<std::string> query_param(std::string_view url, std::string_view name) {
  size_t question = url.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = url.substr(question + 1);
  // Anything from '#' on is a fragment and not part of the query.
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t equals = pair.find('=');
    // Names are compared after decoding and the first match wins; "a" in "?a&b=1" gives an empty
    // string, not nothing.
    if (url_decode(pair.substr(0, equals)) == name)
      return equals == std::string_view::npos ? std::string() : url_decode(pair.substr(equals + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

LoopbackListener::LoopbackListener(int port) {
  Socket socket;
  sockaddr_in address = _loopback(port);
  // Port 0 lets the kernel choose, and getsockname below reports the port it picked; 16 is the
  // backlog.
  if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.fd(), 16) != 0)
    throw std::system_error(errno, std::generic_category(),
                            "listen on 127.0.0.1:" + std::to_string(port));
  socklen_t length = sizeof address;
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::system_error(errno, std::generic_category(), "getsockname");
  port_ = ntohs(address.sin_port);
  fd_ = socket.release();
}

LoopbackListener::~LoopbackListener() { ::close(fd_); }

bool port_accepts(int port) {
  Socket socket;
  // True when something accepts connections on the port; the socket is closed on return.
  return _connect(socket, port);
}
