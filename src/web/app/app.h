// web application: the object the HTTP server hands every request to.
//
// Built once at start over the resource folder's templates and static files,
// then only read: any number of worker threads may call `handle` at once. Each
// call runs one request from start to end on the calling thread, with its own
// database connection, and always produces an answer: unknown paths 404, wrong
// methods 405 with Allow, unreadable input 400, any error no handler takes 500
// with a report on standard error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "net.h"
#include "web/app/guard.h"
#include "web/app/templates.h"
#include "web/http/message.h"
#include "web/http/static_files.h"

namespace web {

inline constexpr net::Port DEFAULT_PORT = 8000;

// The listening port from VELMO_PORT (white space around it ignored), 8000 when
// unset, any whole number as given (serve checks its range). Throws
// std::invalid_argument when it is set but not a whole number.
net::Port read_port();

// The path of a sub-folder ("templates", "static") of the resource folder.
std::string bundled(std::string_view folder);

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

class App {
 public:
  // Takes the names it answers to (web/app/guard.h) as they are at this moment;
  // a Host that is none of them is looked up again among the names as they
  // are then (a laptop that joined another network, a renamed machine).
  App(const std::filesystem::path& template_folder, const std::filesystem::path& static_folder, net::Port port);

  // A Host this server does not answer to gets 421 and a POST sent by a page
  // of another site 403, before any route runs. HEAD is answered as GET, body
  // included: the server sends only its length. Every answer carries the
  // security headers. A 200 answer with an ETag that the request's
  // If-None-Match names goes as 304, without its body.
  Response handle(const Incoming& request) const;

  // A 200 answer of a page rendered inside base.html, or of a fragment alone.
  Response page(std::string_view name, const Data& values) const;
  Response fragment(std::string_view name, const Data& values) const;

  const Templates templates;
  const StaticFiles static_files;  // read at start
  const net::Port port;  // the port the server listens on, for the addresses the board offers
  const OwnNames names;

 private:
  Response _route(const Incoming& request) const;
};

// The route "static": the file of the static folder that the path names, from
// memory; 404 for anything else, a path that would leave the folder included;
// 500 for a file that could not be read.
Response static_file(Request& request, const App& app);

}  // namespace web
