/*
 * Holds the table of all routes, built on the first call and only read after, and finds a route by
 * its name.
 */
#include "web/routes.h"

#include <stdexcept>
#include <string>

#include "web/board.h"
#include "web/hall.h"
#include "web/pages.h"

namespace web {

const std::vector<Route>& routes() {
  // A function-local static, so it is built once even when first reached from several threads.
  static const std::vector<Route> table = {
      {"GET", "/", "index", &index},
      {"POST", "/game", "new_game", &new_game},
      {"GET", "/game/<int:game_id>", "game_view", &game_view},
      {"POST", "/game/<int:game_id>/turn", "add_turn", &add_turn},
      {"POST", "/game/<int:game_id>/undo", "undo", &undo},
      {"POST", "/game/<int:game_id>/abandon", "abandon", &abandon},
      {"GET", "/board", "board_redirect", &board_redirect},
      {"GET", "/board/<int:game_id>", "board", &board},
      {"GET", "/board/<int:game_id>/panel", "board_panel", &board_panel},
      {"GET", "/stats", "hall", &hall},
      {"GET", "/export", "export", &export_db},
  };
  return table;
}

// A linear scan that returns the first route with that name; an unknown name throws with the name
// in the message.
const Route& route_named(std::string_view name) {
  for (const Route& route : routes())
    if (route.name == name) return route;
  throw std::out_of_range("no route named " + std::string(name));
}

}  // namespace web
