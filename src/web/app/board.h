// web board: the laptop's side. The board of a game with its self-refreshing
// panel and one QR code per address at which the phones can reach the server;
// the idle board while no game runs, with the evening's finished games player
// by player.
#pragma once

#include <string>
#include <vector>

#include "net.h"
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

// Leads to the board of the running game; without one, it is the idle board:
// tonight's finished games and a QR code and URL of the start page per address.
Response board_redirect(Request& request, const App& app);
// The board of the game in the path (404 without it): its panel, and a QR
// code and URL of its entry page for each address phones can use.
Response board(Request& request, const App& app);
// The board's panel alone, which the board fetches to keep itself current.
Response board_panel(Request& request, const App& app);

}  // namespace web
