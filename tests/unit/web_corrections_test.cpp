// Which turns the table corrected: a mark holds for the turn that was
// corrected and for no other turn that later takes its place in the log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core.h"
#include "web/app/corrections.h"

namespace {

using namespace std::chrono_literals;

core::Turn _turn(std::string player, std::int64_t value, core::LocalTime at, bool reset = false) {
  return core::Turn{std::move(player), 2, value, reset, at};
}

TEST(WebCorrections, AMarkHoldsOnlyForTheCorrectedTurn) {
  const core::LocalTime at{};
  struct Case {
    const char* what;
    std::int64_t game;                   // each case its own game
    std::vector<std::int64_t> values;    // the turn at place 3 corrected from 350 to each, in turn
    core::Turn asked;                    // the turn at place 3 when the sheet is drawn
    std::optional<std::int64_t> marked;  // the value it was before
  };
  const std::vector<Case> cases = {
      {"the corrected turn", 1, {300}, _turn("Eva", 300, at), 350},
      {"its wipe mark changed by a later correction", 2, {0}, _turn("Eva", 0, at, true), 350},
      {"corrected twice: the first value stays", 3, {300, 250}, _turn("Eva", 250, at), 350},
      {"corrected back as entered", 4, {300, 350}, _turn("Eva", 350, at), std::nullopt},
      {"taken back, and another value entered at its place", 5, {300}, _turn("Eva", 500, at + 4s), std::nullopt},
      {"taken back, and the same value entered later", 6, {300}, _turn("Eva", 300, at + 4s), std::nullopt},
      {"another game's turn at that place", 7, {}, _turn("Eva", 300, at), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::int64_t was = 350;
    for (const std::int64_t value : c.values) {
      web::remember_correction(c.game, 3, _turn("Eva", value, at), was);
      was = value;
    }
    EXPECT_EQ(web::corrected_from(web::corrections_of(c.game), 3, c.asked), c.marked);
    EXPECT_EQ(web::corrected_from(web::corrections_of(c.game), 2, c.asked), std::nullopt) << "another place";
  }
}

}  // namespace
