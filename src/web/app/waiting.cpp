/*
 * Tags each successful answer with a hash of its body. When the request's `seen` query already
 * holds that tag, the answer is marked to be held until one of its topics is woken or WAIT_MOST
 * passes. woken_by builds the topic list that a post wakes.
 */
#include "web/app/waiting.h"

#include <cstdio>
#include <utility>

#include "text.h"

namespace web {

namespace {

// A tag only has to change when the page would.
std::string _tag(std::string_view body) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(text::fnv1a(body)));
  return text;
}

}  // namespace

std::string game_topic(std::int64_t game_id) { return "game/" + std::to_string(game_id); }

Response unless_seen(const Request& request, Response answer, std::vector<std::string> topics) {
  // Only 200 answers are tagged or held; errors and redirects go out at once.
  if (answer.status != 200) return answer;
  const std::string tag = _tag(answer.body);
  // The header carries the tag in quotes, but `seen` is compared with the bare hex.
  answer.headers.emplace_back("ETag", '"' + tag + '"');
  if (param(request.query, "seen") == tag) {
    answer.wait_for = std::move(topics);
    answer.wait_most = WAIT_MOST;
  }
  return answer;
}

std::vector<std::string> woken_by(std::optional<std::int64_t> game_id) {
  std::vector<std::string> topics{std::string(GAMES_TOPIC)};
  if (game_id) topics.push_back(game_topic(*game_id));
  return topics;
}

}  // namespace web
