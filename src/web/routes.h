// web routes: the one table of every route, its method, path, name and handler.
// The dispatcher, the 405 Allow lists and URL building all read this table.
// It is built once and only read afterwards.
#pragma once

#include <string_view>
#include <vector>

#include "web/frame.h"

namespace web {

class App;

using Handler = Response (*)(Request&, const App&);

struct Route {
  std::string_view method;  // "GET" or "POST"
  std::string_view path;    // literal segments and <int:game_id>
  std::string_view name;
  Handler handler;
};

const std::vector<Route>& routes();
const Route& route_named(std::string_view name);  // throws std::out_of_range for an unknown name

}  // namespace web
