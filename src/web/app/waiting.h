// web waiting: the pages that keep themselves current (the boards, the entry
// page) wait at the server for a change instead of asking again and again.
//
// A page's refresh says what it shows: the query field `seen` holds the tag of
// the answer it had last (that answer's ETag). While the answer would show the
// same, the server holds the request (web/http/server.h) until a write wakes
// one of its topics or WAIT_MOST passes, so a turn shows on every screen at
// once and the pages still hear from the server every two seconds (the
// addresses, another program's writes). Which writes wake which pages is here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/app/request.h"
#include "web/http/message.h"

namespace web {

// The longest a refresh is held: the pages' own cadence.
inline constexpr std::chrono::milliseconds WAIT_MOST{2000};

// The topic of the pages of one game.
std::string game_topic(std::int64_t game_id);
// The topic of the pages that show which games run: the boards.
inline constexpr std::string_view GAMES_TOPIC = "games";

// `answer` tagged with what it shows (its ETag, made from its body); when the
// request's `seen` is that tag already, marked to wait for `topics` first.
Response unless_seen(const Request& request, Response answer, std::vector<std::string> topics);

// The topics that a post wakes: those of the game in its path, where it has
// one, and the boards', since any write may start, end or revive a game.
std::vector<std::string> woken_by(std::optional<std::int64_t> game_id);

}  // namespace web
