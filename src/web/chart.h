// web chart: a race as a picture, drawn on the server as inline SVG.
//
// A chart is a few lines of whole numbers over steps (the rounds of a game, or
// one player's games), an optional target drawn as a horizontal line, and the
// sentence a screen reader reads instead of the picture. The drawing has a
// fixed frame and whole-number coordinates, so its size grows with the steps
// and the lines and never with the size of the numbers; every text it embeds is
// escaped. Eight lines are told apart by colours that colour-blind eyes can
// tell apart too, and each line carries its name at its end.
// Pure; any thread may call all of this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core.h"

namespace web {

struct ChartLine {
  std::string name;
  std::vector<std::int64_t> values;  // one per step, from step 0
  std::vector<std::size_t> wipes;    // steps at which three zeros wiped the total
  bool lead = false;                 // drawn heavier and on top of the others
};

struct Chart {
  std::vector<ChartLine> lines;
  std::optional<std::int64_t> target;  // drawn as a horizontal line with its value
  std::string label;                   // what the picture says, in words
};

// The frame every chart is drawn in, in SVG user units.
inline constexpr int CHART_WIDTH = 240;
inline constexpr int CHART_HEIGHT = 150;

// Every seat's total after each of its turns, round by round from 0 at step 0,
// a wipe as a drop to 0 at its round; the target; the leaders (the highest
// total, all of them on a tie) marked; and a label that says who leads by how
// much. A game without turns gives a chart without lines.
Chart race(const core::Game& game);

// One player's final totals over their finished games, oldest first, one step
// each, with a label that says the last, the highest and the lowest. No games
// give a chart without lines.
Chart finals(const std::string& name, const std::vector<std::int64_t>& totals);

// The chart as an <svg class="chart" role="img"> element with the label as its
// aria-label; the empty text for a chart without lines.
std::string draw(const Chart& chart);

}  // namespace web
