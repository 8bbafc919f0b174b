// web pages: the phone's side. The start page sets up a game and offers the
// running one; the entry page of a game takes each turn, the undo and the
// abandoning. Every action writes through the store at once and answers with a
// redirect; refused input comes back as a message in `chyba`. The turn and undo
// forms carry the number of turns their page showed (`turns`), and nothing is
// stored or taken back once the game has moved on since: points meant for one
// player never land on the next.
#pragma once

#include "web/app/app.h"
#include "web/app/request.h"

namespace web {

Response index(Request& request, const App& app);
Response new_game(Request& request, const App& app);
Response game_view(Request& request, const App& app);
// The entry page without the layout, which the page fetches to keep itself current.
Response game_panel(Request& request, const App& app);
Response add_turn(Request& request, const App& app);
Response undo(Request& request, const App& app);
Response abandon(Request& request, const App& app);
// A new game of a finished one's players and target, the seating turned by one
// so that the second player starts; a game that already has its rematch leads
// to it, and a game that is not finished is refused.
Response rematch(Request& request, const App& app);

}  // namespace web
