// web routing: what a route is, and the one reader of a route table. A route
// binds a method, a path pattern, a name and the handler that serves it, in
// one row; from the rows come the match of a request, the 405 Allow lists and
// every URL the pages link to. C++ names a route by its handler, which the
// compiler checks; a template names it by its name, which the templates check
// at start. A table is checked when it is built and only read afterwards: any
// thread may use a const Routes.
//
// A path pattern is literal text with parameters in angle brackets:
// "<int:name>" takes one segment made of the digits 0 to 9 only (no sign, no
// point) whose number fits a signed 64-bit integer; "<path:name>" ends a
// pattern and takes the rest of the path, whatever it holds, even nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/http/message.h"

namespace web {

class App;
class Request;

using Handler = Response (*)(Request&, const App&);

struct Route {
  std::string_view method;  // "GET" or "POST"
  std::string_view path;    // a path pattern, as above
  std::string_view name;    // how templates name it
  Handler handler;
};

// What a request's method and path found in a table.
struct Match {
  const Route* route = nullptr;  // none when no row takes both the method and the path
  Params path_values;            // the route's parameters as the path holds them
  std::string allow;             // without a route: the methods the path takes ("GET, HEAD, POST"), or empty
};

class Routes {
 public:
  // Throws std::logic_error naming the first row that has an unknown method,
  // a pattern this reader cannot read, no handler, or a name, a handler or a
  // method and pattern that an earlier row has already.
  explicit Routes(std::vector<Route> rows);

  // The first row that takes `method` (HEAD as GET) and `path`, a decoded path without its query.
  Match find(std::string_view method, std::string_view path) const;

  // The path of the route that `handler` serves (or that `name` names): path
  // parameters by name ("game_id"), every other pair becomes a query
  // parameter, URL-encoded as UTF-8. Throws std::out_of_range for a handler or
  // name that no row has.
  std::string url(Handler handler, const Params& values = {}) const;
  std::string url(std::string_view name, const Params& values = {}) const;

  // Whether the row that `handler` serves takes `method` (HEAD as GET) and
  // `path`: one row's match, for a question asked of every request.
  bool takes(Handler handler, std::string_view method, std::string_view path) const;

  // The row that `handler` serves or `name` names, or nothing.
  const Route* of(Handler handler) const;
  const Route* named(std::string_view name) const;

 private:
  std::vector<Route> rows_;
};

}  // namespace web
