// web player: the page of one player. Their career figures as the hall of
// fame's careers table has them, every game they sat in (newest first, in pages
// of GAMES_PER_PAGE), their best turns, a chart of their final totals over
// the finished games and how they fared against each of their rivals.
#pragma once

#include <cstddef>

#include "web/app/app.h"
#include "web/app/request.h"

namespace web {

inline constexpr std::size_t GAMES_PER_PAGE = 50;

// GET /player/<id>, the page `strana` (from 1) of the games; 404 for an
// unknown player or a page past the last, 400 for a page that is no whole number.
Response player_page(Request& request, const App& app);

}  // namespace web
