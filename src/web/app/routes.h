// web routes: the one table of every route, its method, path and name, and
// the one reader of its path patterns. The dispatcher matches paths, the 405
// Allow lists are gathered and URLs are built from this table; which handler
// serves a route is the dispatcher's (web/app/dispatch.h), so that handlers
// build URLs from a table that knows none of them. It is built once and only
// read afterwards; any thread may call all of this.
//
// A path pattern is literal text with parameters in angle brackets:
// "<int:name>" takes one segment made of the digits 0 to 9 only (no sign, no
// point) whose number fits a signed 64-bit integer; "<path:name>" ends a
// pattern and takes the rest of the path, whatever it holds, even nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/http/message.h"

namespace web {

struct Route {
  std::string_view method;  // "GET" or "POST"
  std::string_view path;    // a path pattern, as above
  std::string_view name;
};

const std::vector<Route>& routes();
const Route& route_named(std::string_view name);  // throws std::out_of_range for an unknown name

// The parameter values of `path` by name, as the text the path holds, when the
// path matches `pattern`; nothing when it does not.
std::optional<Params> match(std::string_view pattern, std::string_view path);

// The path of a named route: path parameters by name ("game_id"), every other
// pair becomes a query parameter, URL-encoded as UTF-8. Throws
// std::out_of_range for an unknown name.
std::string url_for(std::string_view route, const Params& values = {});

// A redirect back to the named route (with `game_id` where that route needs
// one) carrying the Czech message in the query parameter `chyba`.
Response refusal(std::string_view route, std::optional<std::int64_t> game_id, std::string_view message);

}  // namespace web
