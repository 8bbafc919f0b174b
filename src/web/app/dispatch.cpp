#include "web/app/dispatch.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <utility>

#include "storage.h"
#include "web/app/guard.h"
#include "web/app/routes.h"
#include "web/app/waiting.h"

namespace web {

namespace {

Response _not_allowed(std::string allow) {
  Response r = plain_status(405);
  r.headers.emplace_back("Allow", std::move(allow));
  return r;
}

// The handler's answer. A database file moved onto the path while the request
// ran refuses the request's writes to the old one: the request is carried out
// again, on the file that lies there now (a few times, for files moved in
// quick succession).
Response _answer(const Route& route, Request& request, const App& app) {
  const Handler handle = route.handler;
  for (int again = 0; again < 3; ++again) {
    try {
      return handle(request, app);
    } catch (const std::exception& e) {
      if (!storage::file_replaced(e)) throw;
    }
    request.close_db();
  }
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
    Match found = app.routes.find(in.method, path);
    if (found.route == nullptr) return found.allow.empty() ? plain_status(404) : _not_allowed(std::move(found.allow));
    Request request(std::string(in.method), path, std::move(found.path_values), decode_form(raw_query),
                    is_form(in.content_type) ? decode_form(in.body) : Params{});
    Response r = _run(*found.route, request, app);
    // Every write goes through here: the pages that wait for its game (and
    // the boards) show it at once. A post that changed nothing only makes
    // them look again.
    if (found.route->method == "POST") r.wakes = woken_by(request.path_game_id);
    return r;
  } catch (const BadRequest&) {
    return plain_status(400);
  }
}

}  // namespace

bool answered_in_place(std::string_view method, std::string_view target) {
  return routes().takes(&static_file, method, target.substr(0, target.find('?')));
}

Response respond(const App& app, const Incoming& request) {
  // A target in absolute form names the host itself, and then the Host header does not count.
  const std::string_view named = target_host(request.target);
  const std::string_view host = named.empty() ? request.host : named;
  Response r;
  if (!serves_host(host, app.host_names) && !serves_host(host, own_names()))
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

}  // namespace web
