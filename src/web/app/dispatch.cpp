#include "web/app/dispatch.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "storage.h"
#include "web/app/board.h"
#include "web/app/guard.h"
#include "web/app/hall.h"
#include "web/app/pages.h"
#include "web/app/player.h"
#include "web/app/routes.h"
#include "web/app/static_files.h"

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
  const Handler handle = handler(route.name);
  try {
    return handle(request, app);
  } catch (const std::exception& e) {
    if (!storage::file_replaced(e)) throw;
  }
  request.close_db();
  return handle(request, app);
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

Response _route(const App& app, const Incoming& in) {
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
    return _run(*found, request, app);
  } catch (const BadRequest&) {
    return plain_status(400);
  }
}

}  // namespace

bool answered_in_place(std::string_view method, std::string_view target) {
  if (method != "GET" && method != "HEAD") return false;
  static const std::string_view pattern = route_named("static").path;
  return match(pattern, target.substr(0, target.find('?'))).has_value();
}

Response respond(const App& app, const Incoming& request) {
  // A target in absolute form names the host itself, and then the Host header does not count.
  const std::string_view named = target_host(request.target);
  const std::string_view host = named.empty() ? request.host : named;
  Response r;
  if (!serves_host(host, app.names) && !serves_host(host, own_names()))
    r = unknown_host(host);
  else if (request.method == "POST" &&
           cross_site({.origin = request.origin, .referer = request.referer, .fetch_site = request.fetch_site}, host))
    r = foreign_write();
  else
    r = _route(app, request);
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

Handler handler(std::string_view route) {
  static constexpr std::pair<std::string_view, Handler> by_route[] = {
      {"index", &index},
      {"new_game", &new_game},
      {"game_view", &game_view},
      {"game_panel", &game_panel},
      {"add_turn", &add_turn},
      {"undo", &undo},
      {"abandon", &abandon},
      {"rematch", &rematch},
      {"board_redirect", &board_redirect},
      {"board", &board},
      {"board_panel", &board_panel},
      {"hall", &hall},
      {"player", &player_page},
      {"export", &export_db},
      {"static", &static_file},
  };
  const auto found = std::find_if(std::begin(by_route), std::end(by_route),
                                  [route](const auto& entry) { return entry.first == route; });
  if (found == std::end(by_route)) throw std::out_of_range("no handler for the route " + std::string(route));
  return found->second;
}

}  // namespace web
