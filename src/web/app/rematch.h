// web rematch: the action that starts the next game of a finished one, posted
// from its entry page or from its board; it leads back to the side it came from.
#pragma once

#include "web/app/app.h"
#include "web/app/request.h"

namespace web {

// A new game of a finished one's players and target, the seating turned by one
// so that the second player starts; a game that already has its rematch leads
// to it, and a game that is not finished is refused. It leads to the new
// game's board when the form came from a board (field `to`), else to its entry page.
Response rematch(Request& request, const App& app);

}  // namespace web
