/*
 * Builds the server's single route table on first call and gives every caller the same const
 * reference. Routes checks each row as it is built, so a faulty row throws on that first call. Row
 * order matters, because Routes::find returns the first row whose method and path both match.
 */
#include "web/app/routes.h"

#include "web/app/app.h"
#include "web/app/board.h"
#include "web/app/export.h"
#include "web/app/hall.h"
#include "web/app/pages.h"
#include "web/app/player.h"
#include "web/app/rematch.h"

namespace web {

const Routes& routes() {
  // A function-local static is initialised only once, even when threads race to it. If the
  // constructor throws, the table is not kept and the next call tries again.
  static const Routes table({
      {"GET", "/", "index", &index},
      {"POST", "/game", "new_game", &new_game},
      {"GET", "/game/<int:game_id>", "game_view", &game_view},
      {"GET", "/game/<int:game_id>/panel", "game_fragment", &game_fragment},
      {"POST", "/game/<int:game_id>/turn", "add_turn", &add_turn},
      {"POST", "/game/<int:game_id>/undo", "undo", &undo},
      {"POST", "/game/<int:game_id>/fix", "fix", &fix},
      {"POST", "/game/<int:game_id>/abandon", "abandon", &abandon},
      {"POST", "/game/<int:game_id>/rematch", "rematch", &rematch},
      {"GET", "/board", "board_redirect", &board_redirect},
      {"GET", "/board/<int:game_id>", "board", &board},
      {"GET", "/board/<int:game_id>/panel", "board_panel", &board_panel},
      {"GET", "/stats", "hall", &hall},
      {"GET", "/player/<int:player_id>", "player", &player_page},
      {"GET", "/export", "export", &export_db},
      {"GET", "/static/<path:file>", "static", &static_file},
  });
  return table;
}

}  // namespace web
