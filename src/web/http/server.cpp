#include "web/http/server.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <restinio/all.hpp>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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
                                            std::string(status_texts(r.status).reason)};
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

using Clock = std::chrono::steady_clock;

// The requests whose answers wait for a change (Response::wait_for). A held
// request is its handle and a timer of the transport: it holds no thread, and
// it stays on its connection, which counts for its client as any other. Any
// thread may hold and wake.
class Held {
 public:
  // Carries the request out again; at `deadline` its answer is sent whatever it says.
  using Again = std::function<void(const restinio::request_handle_t&, Clock::time_point deadline)>;

  Held(asio::io_context& io, Again again) : io_(io), again_(std::move(again)) {}

  // Holds the request until a topic of it is woken or the deadline comes,
  // then carries it out again; after stop() it is dropped with its connection.
  void hold(const restinio::request_handle_t& req, std::vector<std::string> topics, Clock::time_point deadline) {
    const std::lock_guard guard(lock_);
    if (stopped_) return;
    const std::uint64_t number = next_++;
    auto& waiter = *waiting_.emplace(number, std::make_unique<Waiter>(Waiter{req, std::move(topics), deadline,
                                                                             asio::steady_timer(io_, deadline)}))
                        .first->second;
    for (const auto& topic : waiter.topics) by_topic_.emplace(topic, number);
    waiter.timer.async_wait([this, number](const std::error_code& error) {
      if (error) return;  // woken before, or stopped
      if (auto waiter = _take(number)) again_(waiter->req, waiter->deadline);
    });
  }

  // Carries out again, at once, every held request that waits for one of the topics.
  void wake(const std::vector<std::string>& topics) {
    std::vector<std::unique_ptr<Waiter>> woken;
    {
      const std::lock_guard guard(lock_);
      for (const auto& topic : topics) {
        const auto [first, last] = by_topic_.equal_range(topic);
        std::vector<std::uint64_t> numbers;
        for (auto it = first; it != last; ++it) numbers.push_back(it->second);
        for (const std::uint64_t number : numbers)
          if (auto waiter = _take_locked(number)) woken.push_back(std::move(waiter));
      }
    }
    for (const auto& waiter : woken) again_(waiter->req, waiter->deadline);
  }

  // Drops every held request and every one held from now on: the server is stopping.
  void stop() {
    const std::lock_guard guard(lock_);
    stopped_ = true;
    waiting_.clear();
    by_topic_.clear();
  }

 private:
  struct Waiter {
    restinio::request_handle_t req;
    std::vector<std::string> topics;
    Clock::time_point deadline;
    asio::steady_timer timer;
  };

  std::unique_ptr<Waiter> _take(std::uint64_t number) {
    const std::lock_guard guard(lock_);
    return _take_locked(number);
  }

  // The waiter, no longer held (nothing when it was taken before); its timer is off.
  std::unique_ptr<Waiter> _take_locked(std::uint64_t number) {
    const auto found = waiting_.find(number);
    if (found == waiting_.end()) return nullptr;
    auto waiter = std::move(found->second);
    waiting_.erase(found);
    for (const auto& topic : waiter->topics) {
      const auto [first, last] = by_topic_.equal_range(topic);
      for (auto it = first; it != last; ++it)
        if (it->second == number) {
          by_topic_.erase(it);
          break;
        }
    }
    waiter->timer.cancel();
    return waiter;
  }

  asio::io_context& io_;
  const Again again_;
  std::mutex lock_;
  bool stopped_ = false;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, std::unique_ptr<Waiter>> waiting_;
  std::multimap<std::string, std::uint64_t> by_topic_;
};

// Makes the answer on the calling thread and sends it by a job of its own on
// the transport, once the request handler has returned: RESTinio (0.6.16) then
// reads a connection's next request only after this answer is written. An
// answer sent within the handler lets it read ahead and, as the answers' writes
// end, read again over what it has read: pipelined requests would be carried
// out and their connection closed before they are answered.
// An answer that would rather wait is held instead, until `deadline` at the latest.
void _answer(asio::io_context& io, Held& held, const Respond& respond, const restinio::request_handle_t& req,
             Clock::time_point deadline = Clock::time_point::max()) {
  Response answer = _response(respond, req);
  if (!answer.wakes.empty()) held.wake(answer.wakes);
  const auto now = Clock::now();
  if (!answer.wait_for.empty() && now < deadline) {
    held.hold(req, std::move(answer.wait_for), std::min(deadline, now + answer.wait_most));
    return;
  }
  asio::post(io, [req, answer = std::move(answer)] {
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
  // A held request is carried out again among the pages: it only reads.
  Held held(io, [&](const restinio::request_handle_t& req, Clock::time_point deadline) {
    asio::post(pages, [&, req, deadline] { _answer(io, held, respond, req, deadline); });
  });
  const std::size_t cap = connection_cap(raise_descriptor_limit(), static_cast<std::size_t>(workers + ACTION_THREADS));
  asio::use_service<Connections>(io).limit(cap);
  auto settings = restinio::server_settings_t<Traits>{}
                      .address("0.0.0.0")
                      .port(static_cast<std::uint16_t>(port))
                      .max_parallel_connections(cap)
                      .concurrent_accepts_count(ACCEPT_SLOTS)
                      .acceptor_post_bind_hook([&watch, &listening](asio::ip::tcp::acceptor& bound) {
                        watch.bound(bound);
                        // The hook runs between the bind and RESTinio's own listen: listen
                        // now (the second call changes nothing), so that a client told the
                        // port is never refused; it waits in the backlog until accepting starts.
                        bound.listen(asio::socket_base::max_listen_connections);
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
                          _answer(io, held, respond, req);
                        } else {
                          const bool action = header.method() == restinio::http_method_post();
                          asio::post(action ? actions : pages, [&respond, &io, &held, req] { _answer(io, held, respond, req); });
                        }
                        return restinio::request_accepted();
                      });
  auto server = restinio::run_async<Traits>(restinio::external_io_context(io), std::move(settings), IO_THREADS);
  stop.wait();
  held.stop();  // the held requests go with their connections
  server->stop();
  server->wait();
  // Requests not yet begun are dropped with their connections; those under way end first.
  pages.stop();
  actions.stop();
  pages.join();
  actions.join();
}

}  // namespace web
