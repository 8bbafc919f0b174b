// web pages: the phone's side. The start page sets up a game and offers the
// running games; the entry page of a game takes each turn, the undo, the
// correction of any turn and the abandoning (the rematch: web/app/rematch.h). Every action writes through the store at once and answers with a
// redirect; refused input comes back as a message in `chyba`. The turn, undo
// and correction forms carry the number of turns their page showed (`turns`)
// and its status (`stav`), and nothing is stored, taken back or corrected once
// the game has moved on since: points meant for one player never land on the
// next, and a game ended meanwhile is not revived by a phone that missed it.
#pragma once

#include <cstdint>
#include <string>

#include "web/app/app.h"
#include "web/app/request.h"
#include "web/http/message.h"

namespace web {

// The path of a game's entry page, with `query` after it.
std::string game_url(const App& app, std::int64_t game_id, Params query = {});

// The start page: the known players to seat, the new names' fields, links to
// the running games, and the message in `chyba`.
Response index(Request& request, const App& app);
// Starts a game of the posted names (`player`, blank ones skipped) and target
// (`final_score`, FINAL_SCORE when blank) and leads to its entry page; a second
// start of the same table before its first turn leads to the game the first
// made; refused names or target go back to the start page with the message.
Response new_game(Request& request, const App& app);
// The entry page of the game in the path: the forms, the sheet, the standings,
// and what the post that led here stored, repeated or took back; 404 without it.
Response game_view(Request& request, const App& app);
// The entry page without the layout, which the page fetches to keep itself current.
//
// The entry page's refresh contract, which game.html and the script that
// refreshes it (src/static/live.js) both keep: of each fetch only the parts
// marked data-live="name" are swapped in, each for the part of the same name,
// together with the count of turns (data-turns) that the page's forms send.
// Everything else stays as the page was first drawn, so whatever must follow
// the game lies inside a data-live part, and no data-live part holds a field
// the player types into (a swap would take the typing away).
Response game_fragment(Request& request, const App& app);
// Stores the posted `value` as the turn of the player on turn, unless the page
// that sent it showed another count of turns: a repeat of the newest turn is
// told as such, anything else refused; a won game takes no turn. A guarded
// post into a game abandoned since its page showed it (`stav` other than
// "opuštěno") is refused too.
Response add_turn(Request& request, const App& app);
// Takes back the newest turn; with `turns`, only when it is still the newest
// the page showed (and, in an abandoned game, only from a page that showed it
// abandoned), and the entry page then names the turn taken back.
Response undo(Request& request, const App& app);
// Corrects the posted turn (`turn`, its id) to the posted `value`, when it is
// a turn of this game that still holds `was` and the page showed the count
// `turns`: the rules decide the wipes and the winner again over the corrected
// log; a correction that would have ended the game before its newest turn is
// refused with the message that says so. Leads to the entry page telling the
// correction, or back to the correction form with the refusal.
Response fix(Request& request, const App& app);
// Marks the game abandoned and leads to the start page.
Response abandon(Request& request, const App& app);

}  // namespace web
