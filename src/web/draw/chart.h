// web chart: a race as a picture, drawn on the server as inline SVG.
//
// A chart is a few lines of whole numbers over steps (the rounds of a game, or
// one player's games), an optional target drawn as a horizontal line, and the
// sentence a screen reader reads instead of the picture. The drawing has a
// fixed frame and whole-number coordinates, so its size grows with the steps
// and the lines and never with the size of the numbers; every text it embeds is
// escaped. A light scale stands behind the lines: a few round values, the
// target labelled, the steps numbered below. Eight lines are told apart without
// colour as well, each by its own dash pattern and marker, in colours that
// colour-blind eyes can tell apart and that stand out 4.5:1 against the page;
// each line carries its name at its end, whole as far as room allows and never
// cut so short that two players read alike.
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
  std::string unit;                    // written after every value of the scale, e.g. " %"
  std::string label;                   // what the picture says, in words
};

// A player's finished game as the player page charts it.
struct Final {
  std::int64_t total = 0;
  std::int64_t target = 0;  // the game's target score
};

// The frame every chart is drawn in, in SVG user units.
inline constexpr int CHART_WIDTH = 270;
inline constexpr int CHART_HEIGHT = 150;

// Every seat's total after each of its turns, round by round from 0 at step 0,
// a wipe as a drop to 0 at its round; the target; the leaders (the highest
// total, all of them on a tie) marked; and a label that says who won with how
// many points, given the stored `winner` of a finished game, else who leads by
// how much. A game without turns gives a chart without lines.
Chart race(const core::Game& game, const std::string& winner);

// One player's finished games, oldest first, one step each: the final total as
// a share of that game's target in whole per cent, so games played to
// different targets compare; the target is 100 %. Its label says the last, the
// highest and the lowest share. No games give a chart without lines.
Chart finals(const std::string& name, const std::vector<Final>& games);

// The names at the lines' ends: each name's first word whole, then as much of
// the rest as tells it from every other name, and no more than room allows
// ("Jana Nová…", "Jana Novo…"); a name that fits stays whole.
std::vector<std::string> end_labels(const std::vector<std::string>& names);

// The chart as an <svg class="chart" role="img"> element with the label as its
// aria-label; the empty text for a chart without lines.
std::string draw(const Chart& chart);

}  // namespace web
