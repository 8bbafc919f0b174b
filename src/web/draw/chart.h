// web chart: a race as a picture, drawn on the server as inline SVG.
//
// A chart is a few lines of whole numbers over steps (the rounds of a game, or
// one player's games), an optional target drawn as a horizontal line, and the
// sentence a screen reader reads instead of the picture. The drawing has a
// fixed frame and whole-number coordinates, so its size grows with the steps
// and the lines and never with the size of the numbers; every text it embeds is
// escaped. A light scale stands behind the lines: a few round values, the
// target labelled, the steps numbered below. At most MOST_LINES lines are drawn,
// no two alike in colour, dash pattern and marker together, in colours that
// colour-blind eyes can tell apart and that stand out 4.5:1 against the page;
// each line carries its name at its end, inside the frame, whole as far as room
// allows and never cut so that two players read alike.
// Pure; any thread may call all of this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core.h"

namespace web {

struct ChartLine {
  std::string name;
  std::vector<std::int64_t> values;  // one per step, from step 0
  std::vector<std::size_t> wipes;    // steps at which three zeros wiped the total
  bool lead = false;                 // drawn heavier and on top of the others
  bool drawn = true;                 // false for a player the chart has no line for
};

struct Chart {
  std::vector<ChartLine> lines;
  std::optional<std::int64_t> target;  // drawn as a horizontal line with its value
  std::string unit;                    // written after every value of the scale, e.g. " %"
  std::string label;                   // what the picture says, in words
  std::int64_t first_step = 0;         // the number written under step 0
};

// A player's finished game as the player page charts it.
struct Final {
  std::int64_t total = 0;
  std::int64_t target = 0;  // the game's target score
};

// The frame every chart is drawn in, in SVG user units.
inline constexpr int CHART_WIDTH = 270;
inline constexpr int CHART_HEIGHT = 150;

// The most lines one chart carries: more would crowd the names at their ends.
inline constexpr std::size_t MOST_LINES = 10;

// Every seat's total after each of its turns, round by round from 0 at step 0,
// a wipe as a drop to 0 at its round; the target; the leaders (the highest
// total, all of them on a tie) marked; and a label that says who won with how
// many points, given the stored `winner` of a finished game, else who leads by
// how much. Beyond MOST_LINES seats only the leaders and the player on turn get
// a line. A game without turns gives a chart without lines.
Chart race(const core::Game& game, const std::string& winner);

// One player's finished games, oldest first, one step each: the final total as
// a share of that game's target in whole per cent, so games played to
// different targets compare; the target is 100 %. Its label says the last, the
// highest and the lowest share. The games are numbered from 1. No games give a
// chart without lines.
Chart finals(const std::string& name, const std::vector<Final>& games);

// The names at the lines' ends, each within `room` units of the frame at the
// chart's type size: a name that fits stays whole; a longer one is cut with "…"
// ("Jana Nov…"), and where that start is shared with another name, its end
// follows the "…" ("Hráč s…0 ze stolu"), so that no two labels read alike.
std::vector<std::string> end_labels(const std::vector<std::string>& names, int room);

// How wide `text` is drawn at the chart's type size, in units of the frame,
// reckoned generously for bold type of the usual sans-serif faces.
int text_width(std::string_view text);

// The chart as an <svg class="chart" role="img"> element with the label as its
// aria-label, followed by a note naming the players without a line when there
// are any; the empty text for a chart without lines.
std::string draw(const Chart& chart);

}  // namespace web
