#include "web/http/server.h"

#include <algorithm>
#include <iostream>
#include <restinio/all.hpp>
#include <stdexcept>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include "web/http/accepting.h"
#include "web/http/connections.h"
#include "web/http/stream.h"

namespace web {

// The server's traits: connections read and written through a Stream (unknown
// methods, Expect: 100-continue, refusals, a share per client address) and
// counted by the AcceptLimiter.
struct Traits : restinio::default_traits_t {
  static constexpr bool use_connection_count_limiter = true;
  using stream_socket_t = Stream;
};

}  // namespace web

template <>
struct restinio::connection_count_limit_types<web::Traits> {
  using limiter_t = web::AcceptLimiter;
  using lifetime_monitor_t = restinio::connection_count_limits::connection_lifetime_monitor_t<limiter_t>;
};

namespace web {

namespace {

std::string_view _reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 421: return "Misdirected Request";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// The answer to one request; the request is carried out here. Nothing escapes
// into the worker's thread, which it would end, and with it the program: what
// the application let through is answered 500.
Response _response(const Respond& respond, const restinio::request_handle_t& req) try {
  const auto& header = req->header();
  const auto field = [&header](auto name) {
    const std::string* value = header.try_get_field(name);
    return value ? std::string_view(*value) : std::string_view{};
  };
  return respond({.method = header.method().c_str(),
                  .target = header.request_target(),
                  .body = req->body(),
                  .content_type = field(restinio::http_field::content_type),
                  .host = field(restinio::http_field::host),
                  .origin = field("Origin"),
                  .fetch_site = field("Sec-Fetch-Site"),
                  .if_none_match = field(restinio::http_field::if_none_match),
                  .referer = field(restinio::http_field::referer)});
} catch (...) {
  std::cerr << "velmo: požadavek selhal\n";
  Response failed;
  failed.status = 500;
  return failed;
}

void _send(const restinio::request_handle_t& req, const Response& r) {
  const restinio::http_status_line_t status{restinio::http_status_code_t{static_cast<std::uint16_t>(r.status)},
                                            std::string(_reason(r.status))};
  auto reply = req->create_response<restinio::user_controlled_output_t>(status);
  // 304 has no body, and its headers describe the one the client keeps.
  if (r.status != 304) reply.append_header(restinio::http_field::content_type, r.content_type);
  for (const auto& [name, value] : r.headers) reply.append_header(name, value);
  if (r.status != 304) reply.set_content_length(r.shared_body ? r.shared_body->size() : r.body.size());
  // HEAD: the length of the body, not the body
  if (req->header().method() != restinio::http_method_head()) {
    if (r.shared_body)
      reply.set_body(r.shared_body);
    else
      reply.set_body(r.body);
  }
  reply.done();
}

// Makes the answer on the calling thread and sends it by a job of its own on
// the transport, once the request handler has returned: RESTinio (0.6.16) then
// reads a connection's next request only after this answer is written. An
// answer sent within the handler lets it read ahead and, as the answers' writes
// end, read again over what it has read: pipelined requests would be carried
// out and their connection closed before they are answered.
void _answer(asio::io_context& io, const Respond& respond, const restinio::request_handle_t& req) {
  asio::post(io, [req, answer = _response(respond, req)] {
    try {
      _send(req, answer);
    } catch (const std::exception& e) {
      std::cerr << "velmo: odpověď selhala: " << e.what() << '\n';
    }
  });
}

#ifdef _WIN32
// Ctrl+C, Ctrl+Break, closing the console window, logging off and shutting
// down. Windows calls the handler on a thread of its own; after a close,
// log-off or shutdown event it ends the process as soon as the handler
// returns, so the handler then waits for the end of the process, which comes
// once the main thread has stopped the server and removed what it unpacked.
class StopRequests {
 public:
  StopRequests() {
    if (_event() == nullptr || !::SetConsoleCtrlHandler(&StopRequests::_handle, TRUE))
      throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "SetConsoleCtrlHandler");
  }
  void wait() const { ::WaitForSingleObject(_event(), INFINITE); }

 private:
  static HANDLE _event() {
    static const HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);  // lives as long as the process
    return stop;
  }
  static BOOL WINAPI _handle(DWORD kind) {
    ::SetEvent(_event());
    if (kind != CTRL_C_EVENT && kind != CTRL_BREAK_EVENT) ::Sleep(INFINITE);
    return TRUE;
  }
};
#else
// A stop signal the process was started with ignored (nohup, a background job
// of a script) stays ignored: blocked for sigwait, it would be taken all the same.
bool _ignored(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// SIGINT, SIGTERM and SIGHUP. Blocked from construction on, they reach only
// wait(); the pool threads started afterwards inherit the mask.
class StopRequests {
 public:
  StopRequests() {
    sigemptyset(&signals_);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
      if (!_ignored(signal)) sigaddset(&signals_, signal);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  }
  void wait() const {
    int signal = 0;
    sigwait(&signals_, &signal);
  }

 private:
  sigset_t signals_;
};
#endif

}  // namespace

int page_workers() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 8); }

void serve(const Respond& respond, const InPlace& in_place, net::Port port, const Listening& listening) {
  if (port < 0 || port > 65535) throw std::runtime_error("nelze naslouchat na portu " + std::to_string(port));

  const StopRequests stop;

  asio::io_context io;
  AcceptWatch watch(io);
  // Made after the stop signals are blocked, so that their threads inherit the mask.
  const int workers = page_workers();
  asio::thread_pool pages(static_cast<std::size_t>(workers)), actions(ACTION_THREADS);
  const std::size_t cap = connection_cap(raise_descriptor_limit(), static_cast<std::size_t>(workers + ACTION_THREADS));
  asio::use_service<Connections>(io).limit(cap);
  auto settings = restinio::server_settings_t<Traits>{}
                      .address("0.0.0.0")
                      .port(static_cast<std::uint16_t>(port))
                      .max_parallel_connections(cap)
                      .concurrent_accepts_count(ACCEPT_SLOTS)
                      .acceptor_post_bind_hook([&watch, &listening](asio::ip::tcp::acceptor& bound) {
                        watch.bound(bound);
                        if (listening) listening(bound.local_endpoint().port());
                      })
                      .read_next_http_message_timelimit(std::chrono::seconds(30))
                      .max_pipelined_requests(1)
                      .write_http_response_timelimit(std::chrono::seconds(30))
                      // The stream refuses a request past its limits with an answer before
                      // the server reads it; these only stand behind that.
                      .incoming_http_msg_limits(restinio::incoming_http_msg_limits_t{}
                                                    .max_url_size(2 * MAX_TARGET)
                                                    .max_field_name_size(2 * MAX_FIELD_NAME)
                                                    .max_field_value_size(2 * MAX_FIELD_VALUE)
                                                    .max_field_count(2 * MAX_FIELDS)
                                                    .max_body_size(2 * MAX_BODY))
                      .request_handler([&](const restinio::request_handle_t& req) {
                        const auto& header = req->header();
                        if (in_place(header.method().c_str(), header.request_target())) {
                          _answer(io, respond, req);
                        } else {
                          const bool action = header.method() == restinio::http_method_post();
                          asio::post(action ? actions : pages, [&respond, &io, req] { _answer(io, respond, req); });
                        }
                        return restinio::request_accepted();
                      });
  auto server = restinio::run_async<Traits>(restinio::external_io_context(io), std::move(settings), IO_THREADS);
  stop.wait();
  server->stop();
  server->wait();
  // Requests not yet begun are dropped with their connections; those under way end first.
  pages.stop();
  actions.stop();
  pages.join();
  actions.join();
}

}  // namespace web
