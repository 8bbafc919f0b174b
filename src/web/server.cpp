#include "web/server.h"

#include <signal.h>

#include <iostream>
#include <restinio/all.hpp>
#include <stdexcept>

namespace web {

namespace {

constexpr std::size_t MAX_BODY = 64 * 1024;  // a form of names and numbers is far smaller

std::string_view _reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 421: return "Misdirected Request";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// The application's answer to one request; the request is carried out here.
Response _response(const App& app, const restinio::request_handle_t& req) {
  const auto& header = req->header();
  const auto field = [&header](auto name) {
    const std::string* value = header.try_get_field(name);
    return value ? std::string_view(*value) : std::string_view{};
  };
  return app.handle({.method = header.method().c_str(),
                     .target = header.request_target(),
                     .body = req->body(),
                     .content_type = field(restinio::http_field::content_type),
                     .host = field(restinio::http_field::host),
                     .origin = field("Origin"),
                     .fetch_site = field("Sec-Fetch-Site")});
}

void _send(const restinio::request_handle_t& req, const Response& r) {
  const restinio::http_status_line_t status{restinio::http_status_code_t{static_cast<std::uint16_t>(r.status)},
                                            std::string(_reason(r.status))};
  auto reply = req->create_response<restinio::user_controlled_output_t>(status);
  reply.append_header(restinio::http_field::content_type, r.content_type);
  for (const auto& [name, value] : r.headers) reply.append_header(name, value);
  reply.set_content_length(r.body.size());
  // HEAD: the length of the body, not the body
  if (req->header().method() != restinio::http_method_head()) reply.set_body(r.body);
  reply.done();
}

struct Traits : restinio::default_traits_t {};

// A stop signal the process was started with ignored (nohup, a background job
// of a script) stays ignored: blocked for sigwait, it would be taken all the same.
bool _ignored(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void serve(const App& app, net::Port port) {
  if (port < 0 || port > 65535) throw std::runtime_error("nelze naslouchat na portu " + std::to_string(port));

  // Blocked here, the stop signals reach only sigwait below; the pool threads inherit the mask.
  sigset_t stop;
  sigemptyset(&stop);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    if (!_ignored(signal)) sigaddset(&stop, signal);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  asio::io_context io;
  auto settings = restinio::server_settings_t<Traits>{}
                      .address("0.0.0.0")
                      .port(static_cast<std::uint16_t>(port))
                      .read_next_http_message_timelimit(std::chrono::seconds(30))
                      .max_pipelined_requests(1)
                      .write_http_response_timelimit(std::chrono::seconds(30))
                      .incoming_http_msg_limits(restinio::incoming_http_msg_limits_t{}
                                                    .max_url_size(8 * 1024)
                                                    .max_field_name_size(1024)
                                                    .max_field_value_size(8 * 1024)
                                                    .max_field_count(100)
                                                    .max_body_size(MAX_BODY))
                      .request_handler([&app, &io](const restinio::request_handle_t& req) {
                        // The request is carried out now and its answer sent by a job of
                        // its own, once this handler has returned: RESTinio (0.6.16) then
                        // reads a connection's next request only after this answer is
                        // written. When the answer went out within the handler, it read
                        // ahead and, as the answers' writes ended, read again over what it
                        // had read: pipelined requests were carried out and their
                        // connection closed before they were answered.
                        asio::post(io, [req, answer = _response(app, req)] {
                          try {
                            _send(req, answer);
                          } catch (const std::exception& e) {
                            std::cerr << "velmo: odpověď selhala: " << e.what() << '\n';
                          }
                        });
                        return restinio::request_accepted();
                      });
  auto server = restinio::run_async<Traits>(restinio::external_io_context(io), std::move(settings), WORKER_THREADS);
  int signal = 0;
  sigwait(&stop, &signal);
  server->stop();
  server->wait();
}

}  // namespace web
