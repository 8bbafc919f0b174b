// web board: the laptop's side. The board of a game with its self-refreshing
// panel and one QR code per address at which the phones can reach the server;
// the idle board while no game runs, with the evening's finished games player
// by player.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net.h"
#include "storage.h"
#include "web/app/app.h"
#include "web/app/request.h"

namespace web {

struct Choice {
  std::string ip;
  std::string label;
  std::string url;  // the address's URL with the path appended
};

struct Links {
  std::vector<Choice> choices;  // best first
  net::Port port = 0;
};

// The address choices for `path`, discovered afresh.
Links links(net::Port port, const std::string& path = "/");

// The game whose board the board of `game` (its `seats`, and the stored time
// it `ended_at`, empty while it runs) moves on to, among the running games
// (newest first): the newest newer one that shares a player with it, which is
// the same table's next game; once its own game has ended, also the one
// running game when that started since. Nothing otherwise: a board never
// leaves its table for another's game, and a game that ran beside its own
// was another table's.
std::optional<std::int64_t> next_board(std::int64_t game, const std::vector<storage::Seat>& seats,
                                       const std::string& ended_at, const std::vector<storage::RunningGame>& games);

// Leads to the board of the newest running game (with `after`, only of one
// newer than that game); without one, the idle board (board_idle.html): the
// running games there are, tonight's finished games and a QR code and URL of
// the start page per address, where a refresh that saw it already waits for a change.
Response board_redirect(Request& request, const App& app);
// The board of the game in the path (404 without it): its panel, and a QR
// code and URL of its entry page for each address phones can use.
Response board(Request& request, const App& app);
// The board's panel alone, which the board fetches to keep itself current;
// one that saw it already waits for a change (web/app/waiting.h).
Response board_panel(Request& request, const App& app);

}  // namespace web
