// web stream: the connection socket the HTTP server reads requests from and
// writes answers to, for the things RESTinio 0.6.16 does not do itself.
//
// - A request with a method its parser does not know (FOO, or a lower-case
//   get) would make the server close the connection without a word. The
//   stream hands such a request on under a stand-in method that no route has,
//   so it is answered like PUT or DELETE: 405 with Allow, or 404.
// - A client that sends `Expect: 100-continue` waits for "100 Continue" before
//   it sends the body. The stream answers that as soon as the head is in.
// - A request past a size limit, or one the parser refuses, would also end in
//   a closed connection without a word. The stream answers it itself (413,
//   414, 431 or 400) and closes the connection; the server never sees it. An
//   HTTP/0.9 request, which can take no such answer, is closed at once.
// - The parser lets pass heads that HTTP/1.1 makes a server refuse: one of
//   HTTP/1.1 without Host, two Host fields, white space inside a field name
//   (before its colon, or a first field line that begins with it). The stream
//   refuses them with 400 as well. (A value folded onto the next line reaches
//   the server joined by the white space that began the next line.)
// - After a head with `Upgrade` (and `Connection: upgrade`) the server takes
//   every later request of the connection for another upgrade and leaves one
//   unanswered behind an answer still on its way. velmo speaks no other
//   protocol, so the stream gives the field on under another name, and the
//   request is answered as an ordinary one; CONNECT, which asks to leave HTTP
//   too, gets the stand-in method.
//
// Everything else passes through unchanged. The stream follows the requests
// with the same HTTP parser the server uses, so both see the same messages.
// RESTinio runs every operation of one connection on that connection's strand,
// so a stream is never used by two threads at once.
#pragma once

#include <http_parser.h>

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <restinio/all.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/http/connections.h"

namespace web {

// The greatest request the server takes: a longer target is refused with 414,
// a longer field name or value or more fields with 431, a longer body with 413.
inline constexpr std::size_t MAX_TARGET = 8 * 1024;
inline constexpr std::size_t MAX_FIELD_NAME = 1024;
inline constexpr std::size_t MAX_FIELD_VALUE = 8 * 1024;
inline constexpr std::size_t MAX_FIELDS = 100;
inline constexpr std::size_t MAX_BODY = 64 * 1024;  // a form of names and numbers is far smaller

// The method that stands in for one the parser does not know. Known to the
// parser, without special meaning to it, and the method of no route.
inline constexpr std::string_view STAND_IN_METHOD = "UNLINK";

// Follows the bytes a client sends, request by request, and gives them on as
// the server may read them. Plain data; one per connection.
class RequestFilter {
 public:
  RequestFilter();

  // Appends to `out` what the server may read of `in`: the same bytes, except
  // that the method of a request that the parser does not know (or CONNECT)
  // becomes STAND_IN_METHOD and an Upgrade field is renamed. The start of a
  // method is held back until the method is whole, and the last byte read of
  // a field name until the name is.
  void read(std::string_view in, std::string& out);

  // True once, when an HTTP/1.1 request's head asked for 100 Continue and its
  // body has not all come; reading the flag clears it.
  bool take_continue();

  // Between two requests: the last one ended (or none began) and nothing of
  // the next has come.
  bool between_requests() const { return mode_ == Mode::start && method_.empty(); }
  // Inside a request whose head has not all come, or whose body has not.
  bool in_head() const {
    return (mode_ == Mode::start && !method_.empty()) || (mode_ == Mode::message && !head_done_);
  }
  bool in_body() const { return mode_ == Mode::message && head_done_; }
  // How many requests have begun: it grows when the first byte of one comes.
  std::uint64_t requests() const { return requests_; }

  // Set once a request is refused: the status to answer it with, or 0 for
  // one to close without an answer (HTTP/0.9). Nothing of that request, nor
  // of what follows it, is given on.
  std::optional<int> refusal() const { return refusal_; }

 private:
  enum class Mode { start, message, refused };

  void _refuse(int status);

  std::string_view _start(std::string_view in, std::string& out);
  std::string_view _parse(std::string_view in, std::string& out);

  static int _on_message_begin(http_parser* parser);
  static int _on_url(http_parser* parser, const char* at, std::size_t length);
  static int _on_body(http_parser* parser, const char* at, std::size_t length);
  static int _on_header_field(http_parser* parser, const char* at, std::size_t length);
  static int _on_header_value(http_parser* parser, const char* at, std::size_t length);
  static int _on_headers_complete(http_parser* parser);
  static int _on_message_complete(http_parser* parser);

  http_parser parser_{};
  http_parser_settings settings_{};
  Mode mode_ = Mode::start;
  std::string method_;      // the start of the method while it is held back
  std::string field_;       // the header field name being read (its start, enough to know Expect, Host, Upgrade)
  // The last byte read of a field name not yet whole, held back so that the
  // name's last byte is always given on in the read that ends the name.
  std::string held_;
  // While the parser runs: the bytes given on so far in this read (a held
  // byte, then those parsed), where the parsed ones begin and end, the last
  // byte of the field name seen, and the field names to rename there.
  std::string given_;
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  std::size_t name_end_ = 0;
  std::vector<std::size_t> renamed_;
  std::string expect_;      // the value of Expect (its start)
  bool in_value_ = false;   // the parser is inside a header value
  bool in_name_ = false;    // ... inside a header field name, at the end of the bytes read
  bool in_expect_ = false;  // ... of Expect
  bool continue_ = false;   // a head asked for 100 Continue; its body has not all come, nor been asked for
  std::size_t target_ = 0;  // the lengths of this request's target, current field name and value, and body
  std::size_t name_ = 0;
  std::size_t value_ = 0;
  std::size_t fields_ = 0;
  std::size_t hosts_ = 0;   // Host fields of this request
  std::size_t body_ = 0;
  bool head_done_ = false;  // this request's head has all come
  std::uint64_t requests_ = 0;
  std::optional<int> refusal_;
};

// The whole answer that refuses a request with `status` (400, 413, 414 or
// 431) and closes the connection: a line of Czech text.
std::string refusal_answer(int status);

inline constexpr std::string_view CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";

// The connection socket, a plain TCP socket underneath. RESTinio makes, accepts
// into and moves these as it does its own sockets; a stream is moved only
// before its first read. At its first read it joins the server's Connections
// (web/http/connections.h), and it is closed there and then when its client
// address holds its share already.
class Stream {
 public:
  using socket_t = restinio::asio_ns::ip::tcp::socket;
  using executor_type = socket_t::executor_type;

  explicit Stream(restinio::asio_ns::io_context& io)
      : socket_(io), connections_(&restinio::asio_ns::use_service<Connections>(io)) {}
  // Only a stream that has not read yet is moved: nothing but its socket holds state then.
  Stream(Stream&& other) noexcept : socket_(std::move(other.socket_)), connections_(other.connections_) {
    assert(!other.joined_ && !other.number_ && other.pending_.empty() && other.writing_ == 0);
  }
  ~Stream() {
    if (number_) connections_->leave(*number_);
  }
  Stream& operator=(Stream&&) = delete;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  socket_t& lowest_layer() { return socket_; }
  const socket_t& lowest_layer() const { return socket_; }
  executor_type get_executor() { return socket_.get_executor(); }
  auto remote_endpoint() const { return socket_.remote_endpoint(); }
  bool is_open() const { return socket_.is_open(); }

  template <typename... Args>
  void cancel(Args&&... args) {
    socket_.cancel(std::forward<Args>(args)...);
  }
  template <typename... Args>
  void shutdown(Args&&... args) {
    socket_.shutdown(std::forward<Args>(args)...);
  }
  template <typename... Args>
  void close(Args&&... args) {
    socket_.close(std::forward<Args>(args)...);
  }

  // Completes with bytes of the client as the filter gives them on. Bytes
  // already given on but not yet read are handed over first; once they are
  // all read, a refused request is answered and the read ends as if the
  // client had closed.
  template <typename Buffer, typename Handler>
  void async_read_some(const Buffer& buffer, Handler&& handler) {
    const auto executor = restinio::asio_ns::get_associated_executor(handler, socket_.get_executor());
    if (!joined_ && !_join(executor)) {
      restinio::asio_ns::post(executor, [h = std::forward<Handler>(handler)]() mutable {
        std::move(h)(restinio::asio_ns::error::eof, std::size_t{0});
      });
      return;
    }
    if (!pending_.empty() || filter_.refusal()) {
      restinio::asio_ns::post(executor,
                              [this, buffer, h = std::forward<Handler>(handler)]() mutable { _hand_over(buffer, h); });
      return;
    }
    _read(buffer, std::forward<Handler>(handler));
  }

  template <typename Buffers, typename Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    const auto executor = restinio::asio_ns::get_associated_executor(handler, socket_.get_executor());
    ++writing_;
    socket_.async_write_some(
        buffers, restinio::asio_ns::bind_executor(
                     executor, [this, h = std::forward<Handler>(handler)](const restinio::asio_ns::error_code& error,
                                                                          std::size_t written) mutable {
                       --writing_;
                       std::move(h)(error, written);
                     }));
  }

 private:
  // Joins the server's connections; false when this one is not to be held.
  template <typename Executor>
  bool _join(const Executor& executor) {
    joined_ = true;
    restinio::asio_ns::error_code error;
    const auto from = socket_.remote_endpoint(error);
    if (error) return false;
    number_ = connections_->join(
        from.address(), [executor](std::function<void()> job) { restinio::asio_ns::post(executor, std::move(job)); },
        [this] { _close_waiting(); });
    return number_.has_value();
  }

  // Tells the connections what the read about to start waits for: a request
  // (unless an answer is still being written), or the rest of the one begun.
  void _report_waiting() {
    using Wait = Connections::Wait;
    std::optional<Wait> wait;
    if (filter_.in_head())
      wait = Wait::head;
    else if (filter_.in_body())
      wait = Wait::body;
    else if (filter_.between_requests() && writing_ == 0)
      wait = Wait::request;
    waiting_ = wait.has_value();
    if (waiting_)
      connections_->waiting(*number_, *wait, *wait == Wait::request ? Connections::Clock::now() : request_began_);
  }

  // Run on the connection's strand while it waits for its client: the read
  // under way ends as if the client had closed.
  void _close_waiting() {
    closing_ = true;
    restinio::asio_ns::error_code ignored;
    socket_.cancel(ignored);
  }

  template <typename Buffer, typename Handler>
  void _read(const Buffer& buffer, Handler&& handler) {
    const auto executor = restinio::asio_ns::get_associated_executor(handler, socket_.get_executor());
    _report_waiting();
    socket_.async_read_some(restinio::asio_ns::buffer(incoming_),
                            restinio::asio_ns::bind_executor(
                                executor, [this, buffer, h = std::forward<Handler>(handler)](
                                              const restinio::asio_ns::error_code& error, std::size_t length) mutable {
                                  if (std::exchange(waiting_, false)) connections_->busy(*number_);
                                  if (std::exchange(closing_, false) &&
                                      error == restinio::asio_ns::error::operation_aborted)
                                    return std::move(h)(restinio::asio_ns::error::eof, std::size_t{0});
                                  if (error) return std::move(h)(error, std::size_t{0});
                                  const auto begun = filter_.requests();
                                  filter_.read({incoming_.data(), length}, pending_);
                                  if (filter_.requests() != begun) request_began_ = Connections::Clock::now();
                                  // Only when no answer is on its way: RESTinio writes nothing more until
                                  // it reads the rest, which waits for this. Behind an answer still being
                                  // written, the client sends its body after its own pause instead.
                                  if (filter_.take_continue() && writing_ == 0) return _continue(buffer, h);
                                  _hand_over(buffer, h);
                                }));
  }

  template <typename Buffer, typename Handler>
  void _continue(const Buffer& buffer, Handler& handler) {
    const auto executor = restinio::asio_ns::get_associated_executor(handler, socket_.get_executor());
    restinio::asio_ns::async_write(socket_, restinio::asio_ns::buffer(CONTINUE.data(), CONTINUE.size()),
                                   restinio::asio_ns::bind_executor(
                                       executor, [this, buffer, h = std::move(handler)](
                                                     const restinio::asio_ns::error_code& error, std::size_t) mutable {
                                         if (error) return std::move(h)(error, std::size_t{0});
                                         _hand_over(buffer, h);
                                       }));
  }

  // Gives what is pending to the reader; when nothing is, refuses a refused
  // request or reads on (the start of a method being held back).
  template <typename Buffer, typename Handler>
  void _hand_over(const Buffer& buffer, Handler& handler) {
    if (pending_.empty() && filter_.refusal()) return _refuse(handler);
    if (pending_.empty()) return _read(buffer, std::move(handler));
    const std::size_t given =
        restinio::asio_ns::buffer_copy(buffer, restinio::asio_ns::buffer(pending_.data(), pending_.size()));
    pending_.erase(0, given);
    std::move(handler)(restinio::asio_ns::error_code{}, given);
  }

  // Writes the refusal and stops sending, then reads and drops what the client
  // still sends (the rest of a body too large), so that closing with its
  // bytes unread does not reset the connection before the client has read
  // the answer. The reader learns of the end of the stream when the client
  // closes, or at once when no answer can be given. RESTinio's time limit for
  // reading a request bounds the wait (and so what a client can still send).
  template <typename Handler>
  void _refuse(Handler& handler) {
    const auto executor = restinio::asio_ns::get_associated_executor(handler, socket_.get_executor());
    const int status = *filter_.refusal();
    // Behind an answer still being written, the refusal could only cut into it.
    if (status == 0 || writing_ > 0) return std::move(handler)(restinio::asio_ns::error::eof, std::size_t{0});
    refusal_ = refusal_answer(status);
    restinio::asio_ns::async_write(
        socket_, restinio::asio_ns::buffer(refusal_),
        restinio::asio_ns::bind_executor(
            executor, [this, h = std::move(handler)](const restinio::asio_ns::error_code& error, std::size_t) mutable {
              restinio::asio_ns::error_code ignored;
              socket_.shutdown(socket_t::shutdown_send, ignored);
              if (error) return std::move(h)(error, std::size_t{0});
              _drain(h);
            }));
  }

  template <typename Handler>
  void _drain(Handler& handler) {
    const auto executor = restinio::asio_ns::get_associated_executor(handler, socket_.get_executor());
    socket_.async_read_some(
        restinio::asio_ns::buffer(incoming_),
        restinio::asio_ns::bind_executor(executor, [this, h = std::move(handler)](
                                                       const restinio::asio_ns::error_code& error,
                                                       std::size_t) mutable {
          if (error == restinio::asio_ns::error::operation_aborted) return std::move(h)(error, std::size_t{0});
          if (error) return std::move(h)(restinio::asio_ns::error::eof, std::size_t{0});
          _drain(h);
        }));
  }

  socket_t socket_;
  Connections* connections_;
  bool joined_ = false;
  std::optional<std::uint64_t> number_;  // in connections_, once joined
  bool waiting_ = false;                 // a read waits for the client, as the connections know
  bool closing_ = false;                 // closed while waiting: the read's end is the end of the stream
  Connections::Clock::time_point request_began_;  // when the first byte of the last request came
  RequestFilter filter_;
  std::string refusal_;  // the answer to a refused request while it is written
  std::array<char, 4096> incoming_{};
  std::string pending_;      // given on by the filter, not yet read by the server
  std::size_t writing_ = 0;  // the server's writes on their way
};

// RESTinio's hooks for its own socket types, found for this one by
// argument-dependent lookup: nothing to prepare before reading, no TLS.
template <typename Connection, typename Start, typename Failed>
void prepare_connection_and_start_read(Stream&, Connection&, Start start, Failed) {
  start();
}

inline restinio::impl::tls_socket_t* make_tls_socket_pointer_for_state_listener(Stream&) noexcept { return nullptr; }

}  // namespace web
