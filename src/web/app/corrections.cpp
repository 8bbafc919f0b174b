#include "web/app/corrections.h"

#include <map>
#include <mutex>
#include <utility>

namespace web {

namespace {

// The same turn: who, when and what, whatever its wipe mark says now.
bool _same(const core::Turn& a, const core::Turn& b) {
  return a.player == b.player && a.round == b.round && a.at == b.at && a.value == b.value;
}

std::mutex guard;
std::map<std::pair<std::int64_t, std::size_t>, Corrected> corrections;  // by game and position; guarded

}  // namespace

void remember_correction(std::int64_t game_id, std::size_t position, const core::Turn& corrected, std::int64_t was) {
  const std::lock_guard lock(guard);
  auto [entry, added] = corrections.try_emplace({game_id, position}, Corrected{corrected, was});
  if (added) return;
  // The first value stays only while it is a correction of this very turn.
  const bool again = entry->second.turn.player == corrected.player && entry->second.turn.at == corrected.at &&
                     entry->second.turn.round == corrected.round;
  entry->second = Corrected{corrected, again ? entry->second.was : was};
}

Corrections corrections_of(std::int64_t game_id) {
  const std::lock_guard lock(guard);
  Corrections found;
  for (auto at = corrections.lower_bound({game_id, 0}); at != corrections.end() && at->first.first == game_id; ++at)
    found.emplace(at->first.second, at->second);
  return found;
}

std::optional<std::int64_t> corrected_from(const Corrections& of_game, std::size_t position, const core::Turn& turn) {
  const auto found = of_game.find(position);
  if (found == of_game.end() || !_same(found->second.turn, turn)) return std::nullopt;
  // Corrected back to what it was: nothing to mark.
  if (found->second.was == turn.value) return std::nullopt;
  return found->second.was;
}

}  // namespace web
