#include "web/app/app.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "resources.h"
#include "storage.h"
#include "text.h"
#include "version.h"
#include "web/app/routes.h"

namespace web {

namespace {

Response _not_allowed(std::string allow) {
  Response r = plain_status(405);
  r.headers.emplace_back("Allow", std::move(allow));
  return r;
}

// The handler's answer. A database file moved onto the path while the request
// ran refuses the request's writes to the old one: the request is carried out
// once more, on the file that lies there now.
Response _answer(const Route& route, Request& request, const App& app) {
  try {
    return route.handler(request, app);
  } catch (const std::exception& e) {
    if (!storage::file_replaced(e)) throw;
  }
  request.close_db();
  return route.handler(request, app);
}

Response _run(const Route& route, Request& request, const App& app) {
  try {
    return _answer(route, request, app);
  } catch (const storage::NotFound&) {
    return plain_status(404);
  } catch (const BadRequest&) {
    return plain_status(400);
  } catch (const std::exception& e) {
    // What a person can do goes to the phone as well; every other failure says only 500 there.
    const auto said = storage::advice(e);
    std::cerr << "velmo: " << request.method << ' ' << request.path << " selhal: " << e.what();
    if (said && *said != e.what()) std::cerr << " — " << *said;
    std::cerr << '\n';
    if (said) return plain_status(500, *said);
  } catch (...) {
    std::cerr << "velmo: " << request.method << ' ' << request.path << " selhal neznámou chybou\n";
  }
  return plain_status(500);
}

}  // namespace

net::Port read_port() {
  const char* raw = std::getenv("VELMO_PORT");
  if (raw == nullptr) return DEFAULT_PORT;
  const auto port = text::parse_whole(raw);
  if (!port) throw std::invalid_argument("VELMO_PORT není celé číslo: \"" + std::string(raw) + "\"");
  return *port;
}

std::string bundled(std::string_view folder) { return text::from_path(resources::folder() / folder); }

App::App(const std::filesystem::path& template_folder, const std::filesystem::path& static_folder_, net::Port port_)
    : templates(template_folder, version::current()), static_files(static_folder_), port(port_), names(own_names()) {}

Response App::handle(const Incoming& request) const {
  // A target in absolute form names the host itself, and then the Host header does not count.
  const std::string_view named = target_host(request.target);
  const std::string_view host = named.empty() ? request.host : named;
  Response r;
  if (!serves_host(host, names) && !serves_host(host, own_names()))
    r = unknown_host(host);
  else if (request.method == "POST" &&
           cross_site({.origin = request.origin, .referer = request.referer, .fetch_site = request.fetch_site}, host))
    r = foreign_write();
  else
    r = _route(request);
  if (r.status == 200 && !request.if_none_match.empty()) {
    const auto etag = std::find_if(r.headers.begin(), r.headers.end(), [](const auto& h) { return h.first == "ETag"; });
    if (etag != r.headers.end() && etag_matches(request.if_none_match, etag->second)) {
      r.status = 304;
      r.body.clear();
    }
  }
  add_security_headers(r);
  return r;
}

Response App::_route(const Incoming& in) const {
  try {
    const std::string target = origin_form(in.target);
    const auto question = target.find('?');
    const std::string path = decode_path(target.substr(0, question));
    const std::string_view raw_query =
        question == std::string::npos ? std::string_view{} : std::string_view(target).substr(question + 1);
    const bool head = in.method == "HEAD";
    const std::string_view as = head ? "GET" : in.method;

    const Route* found = nullptr;
    Params path_values;
    std::string allow;
    for (const Route& route : routes()) {
      auto values = match(route.path, path);
      if (!values) continue;
      if (route.method == as) {
        found = &route;
        path_values = std::move(*values);
        break;
      }
      if (!allow.empty()) allow += ", ";
      allow += route.method;
      if (route.method == "GET") allow += ", HEAD";
    }
    if (found == nullptr) return allow.empty() ? plain_status(404) : _not_allowed(allow);
    Request request(std::string(in.method), path, std::move(path_values), decode_form(raw_query),
                    is_form(in.content_type) ? decode_form(in.body) : Params{});
    return _run(*found, request, *this);
  } catch (const BadRequest&) {
    return plain_status(400);
  }
}

Response App::page(std::string_view name, const Data& values) const {
  Response r;
  r.body = templates.page(name, values);
  return r;
}

Response App::fragment(std::string_view name, const Data& values) const {
  Response r;
  r.body = templates.fragment(name, values);
  return r;
}

Response static_file(Request& request, const App& app) {
  return app.static_files.answer(param(request.path_values, "file").value_or(""));
}

}  // namespace web
