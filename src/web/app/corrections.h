// web corrections: which turns the table has corrected, so that the sheets
// mark them as corrected for the rest of the game.
//
// The store keeps a turn's value only, corrected in place, so this process
// remembers what each corrected turn was before: a restart forgets the marks
// (the corrected values themselves are stored). A mark holds only while the
// turn at that place of the log is still the one corrected (the same player,
// round, time and value): a turn undone and entered anew is not marked.
// Any thread may call both operations at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "core.h"

namespace web {

// Remembers that the turn at `position` of the game's log is now `corrected`
// and had `was` before; a turn corrected again keeps its first value.
void remember_correction(std::int64_t game_id, std::size_t position, const core::Turn& corrected, std::int64_t was);
struct Corrected {
  core::Turn turn;  // as corrected; its wipe mark may change with later corrections
  std::int64_t was = 0;
};
using Corrections = std::map<std::size_t, Corrected>;  // by the turn's place in the log

// The game's remembered corrections as they are now, taken at once, so that a
// page asks once and not for every cell of its sheet.
Corrections corrections_of(std::int64_t game_id);
// What the turn at `position` was before it was corrected, while it is still
// the corrected turn; nothing for a turn never corrected.
std::optional<std::int64_t> corrected_from(const Corrections& corrections, std::size_t position, const core::Turn& turn);

}  // namespace web
