#include "web/draw/chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string_view>

#include "text.h"
#include "web/draw/escape.h"
#include "web/draw/filters.h"

namespace web {

namespace {

// Okabe and Ito's colours, which the common kinds of colour blindness still
// tell apart, with white for their black (the page is dark) and a light
// violet for their dark blue, which stood at 3.5:1 against the page: every
// colour here stands at 4.5:1 or more against the page's background.
constexpr std::array<std::string_view, 8> COLOURS = {"#e69f00", "#56b4e9", "#009e73", "#f0e442",
                                                     "#b39dff", "#d55e00", "#cc79a7", "#f0f0f0"};
// A line's look: its colour, its dash pattern and its marker. There are fewer
// colours than lines, so every look has a dash pattern and a marker of its own.
constexpr std::array<std::string_view, MOST_LINES> DASHES = {
    "", "8 4", "2 3", "9 3 2 3", "4 4", "14 4", "2 3 2 3 8 3", "6 2 2 2", "12 3 3 3 3 3", "1 5"};
constexpr std::string_view MUTED = "#9aa3b2";  // the scale's text and the target, as the page's muted text
constexpr std::string_view RULE = "#2e333c";   // the zero line and the grid, as the page's lines

// The plot inside the frame; the names stand in a column on its right, the
// steps' numbers in a row below it. The frame is small, so that its text reads
// large wherever it is shown. The column is as wide as the names need, between
// the two rooms below; the plot keeps the rest.
constexpr int LEFT = 4, TOP = 12, BOTTOM = CHART_HEIGHT - 17;
constexpr int LEAST_ROOM = 67, MOST_ROOM = 100;  // the width of the names' text, in units
constexpr int NAME_AT = 15;                      // where the names' text starts right of the plot
constexpr int FONT = 11, LABEL_GAP = 12;  // text size, and the least distance between two labels
constexpr int LEAST_STEP_GAP = 22;  // the least distance between two numbered steps

struct Scale {
  long double lo = 0, hi = 1;  // the lowest and highest value in the plot
  std::size_t steps = 0;       // the last step, at the right edge; a single step stands in the middle
  int right = CHART_WIDTH - NAME_AT - 2 - LEAST_ROOM;  // the plot's right edge

  int x(std::size_t step) const {
    if (steps == 0) return (LEFT + right) / 2;
    return LEFT + static_cast<int>(std::lround((right - LEFT) * step / (long double)steps));
  }
  int y(long double value) const {
    return TOP + static_cast<int>(std::lround((BOTTOM - TOP) * (hi - value) / (hi - lo)));
  }
  int room() const { return CHART_WIDTH - 2 - right - NAME_AT; }
};

// Every drawn value, 0 and the target fit; long double, as a span of two
// extreme totals does not fit in 64 bits. The column of names takes `room`.
Scale _scale(const Chart& chart, int room) {
  Scale s;
  s.lo = s.hi = 0;
  s.right = CHART_WIDTH - 2 - NAME_AT - room;
  const auto take = [&s](long double v) {
    s.lo = std::min(s.lo, v);
    s.hi = std::max(s.hi, v);
  };
  if (chart.target) take(static_cast<long double>(*chart.target));
  for (const auto& line : chart.lines) {
    if (!line.drawn) continue;
    for (const auto v : line.values) take(static_cast<long double>(v));
    if (!line.values.empty()) s.steps = std::max(s.steps, line.values.size() - 1);
  }
  if (s.hi == s.lo) s.hi = s.lo + 1;
  return s;
}

// The round step for about four lines of grid over `span`: 1, 2 or 5 times a
// power of ten, never below 1.
long double _grid_step(long double span) {
  const long double raw = span / 4;
  if (raw <= 1) return 1;
  const long double power = std::pow(10.0L, std::floor(std::log10(raw)));
  for (const long double m : {1.0L, 2.0L, 5.0L})
    if (m * power >= raw) return m * power;
  return 10 * power;
}

// Every `every`-th step is numbered: as few as keep the numbers apart.
std::size_t _step_stride(const Scale& s) {
  for (std::size_t every = 1;; every *= 10)
    for (const std::size_t m : {1, 2, 5})
      if (static_cast<std::size_t>(s.right - LEFT) * m * every >= static_cast<std::size_t>(LEAST_STEP_GAP) * s.steps)
        return m * every;
}

// The code points of `name`, as byte offsets of their ends.
std::vector<std::size_t> _ends(std::string_view name) {
  std::vector<std::size_t> ends;
  for (std::size_t at = 0; at < name.size();) ends.push_back(at += text::step(name.substr(at)).length);
  return ends;
}

// The marker of a look, centred on (x, y): a shape of its own for each look.
std::string _marker(std::size_t look, int x, int y) {
  constexpr std::array<std::string_view, MOST_LINES> SHAPES = {
      "m-4 0a4 4 0 1 0 8 0a4 4 0 1 0-8 0z",               // disc
      "m-3.5-3.5h7v7h-7z",                                // square
      "m0-4.5l4.5 8h-9z",                                 // triangle
      "m0-5l5 5-5 5-5-5z",                                // diamond
      "m0 4.5l4.5-8h-9z",                                 // triangle upside down
      "m-1.5-5h3v3.5h3.5v3h-3.5v3.5h-3v-3.5h-3.5v-3h3.5z",  // plus
      "m-4 0l2-4h4l2 4-2 4h-4z",                          // hexagon
      "m-4.5-1.5h9v3h-9z",                                // bar
      "m2.5-4.6l2.1 2.1-2.5 2.5 2.5 2.5-2.1 2.1-2.5-2.5-2.5 2.5-2.1-2.1 2.5-2.5-2.5-2.5 2.1-2.1 2.5 2.5z",  // cross
      "m-1.5-4.5h3v9h-3z",                                // upright bar
  };
  return "<path class=\"mark\" stroke=\"none\" d=\"M" + std::to_string(x) + ' ' + std::to_string(y) +
         std::string(SHAPES[look]) + "\"/>";
}

// Each drawn line's look: its seat's own while there are no more seats than
// looks, else the next one that no line drawn before it has.
std::vector<std::size_t> _looks(const std::vector<ChartLine>& lines) {
  std::vector<std::size_t> looks(lines.size(), 0);
  std::array<bool, MOST_LINES> taken{};
  for (std::size_t seat = 0; seat < lines.size(); ++seat) {
    if (!lines[seat].drawn) continue;
    std::size_t look = seat % MOST_LINES;
    while (taken[look]) look = (look + 1) % MOST_LINES;
    taken[look] = true;
    looks[seat] = look;
  }
  return looks;
}

// The baselines of the end labels: each as near its line's end as the others
// let it be, none closer than LABEL_GAP to the next, all inside the frame.
std::vector<int> _label_rows(const std::vector<int>& ends) {
  std::vector<std::size_t> order(ends.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ends[a] < ends[b]; });
  std::vector<int> rows(ends.size());
  int previous = FONT - LABEL_GAP;
  for (const auto i : order) previous = rows[i] = std::max(ends[i] + FONT / 3, previous + LABEL_GAP);
  int next = CHART_HEIGHT - 4 + LABEL_GAP;  // the tails of the lowest letters inside too
  for (auto i = order.rbegin(); i != order.rend(); ++i) next = rows[*i] = std::min(rows[*i], next - LABEL_GAP);
  return rows;
}

std::string _line(const ChartLine& line, std::size_t seat, std::size_t look, const Scale& s, int label_row,
                  const std::string& name) {
  const std::size_t hue = look % COLOURS.size();
  const std::string colour(COLOURS[hue]);
  const std::string_view dash = DASHES[look];
  // The class names the colour, which a page of the light look paints in its own palette's.
  std::string out = "<g class=\"line c" + std::to_string(hue) + std::string(line.lead ? " lead" : "") + "\" data-seat=\"" +
                    std::to_string(seat) + "\" stroke=\"" + colour + "\" fill=\"" + colour + "\" stroke-width=\"" +
                    (line.lead ? "4" : "2") + "\"><polyline fill=\"none\"" +
                    (dash.empty() ? "" : " stroke-dasharray=\"" + std::string(dash) + "\"") + " points=\"";
  for (std::size_t step = 0; step < line.values.size(); ++step) {
    if (step > 0) out += ' ';
    out += std::to_string(s.x(step)) + ',' + std::to_string(s.y(line.values[step]));
  }
  out += "\"/>";
  for (const auto step : line.wipes) {  // a cross where the total fell to 0
    const int x = s.x(step), y = s.y(0);
    out += "<path class=\"wipe\" stroke-width=\"1.5\" d=\"M" + std::to_string(x - 4) + ' ' + std::to_string(y - 4) +
           "l8 8m0-8l-8 8\"/>";
  }
  const std::size_t end = line.values.size() - 1;
  out += _marker(look, s.x(end), s.y(line.values[end]));
  out += _marker(look, s.right + 8, label_row - FONT / 3);  // the same mark beside the name
  out += "<text x=\"" + std::to_string(s.right + NAME_AT) + "\" y=\"" + std::to_string(label_row) + "\" stroke=\"none\"" +
         (line.lead ? " font-weight=\"700\"" : "") + ">" + html_escape(name) + "</text></g>";
  return out;
}

// The scale behind the lines: the zero line, a few round values, the target
// with its value, and the steps' numbers below the plot.
std::string _scale_marks(const Chart& chart, const Scale& s) {
  const auto rule = [&](std::string_view kind, long double value, std::string_view colour, std::string_view dash) {
    const std::string y = std::to_string(s.y(value));
    return "<line class=\"" + std::string(kind) + "\" x1=\"" + std::to_string(LEFT) + "\" y1=\"" + y + "\" x2=\"" +
           std::to_string(s.right) + "\" y2=\"" + y + "\" stroke=\"" + std::string(colour) + "\"" + std::string(dash) +
           "/>";
  };
  const auto value_text = [&](std::string_view kind, int y, const std::string& words) {
    return "<text class=\"" + std::string(kind) + "\" x=\"" + std::to_string(LEFT) + "\" y=\"" + std::to_string(y) +
           "\">" + html_escape(words) + "</text>";
  };
  std::string out = "<g class=\"scale\" fill=\"" + std::string(MUTED) + "\">" + rule("zero", 0, RULE, "");
  const int target_y = chart.target ? s.y(*chart.target) : 0;
  const long double step = _grid_step(s.hi - s.lo);
  for (long double v = std::ceil(s.lo / step) * step; v <= s.hi; v += step) {
    const int y = s.y(v);
    if (v != 0) out += rule("grid", v, RULE, "");
    // A value's text stands above its line, where it keeps clear of the target's.
    if (y - 2 - FONT >= 0 && (!chart.target || std::abs(y - target_y) >= LABEL_GAP))
      out += value_text("grid", y - 2, cislo(static_cast<std::int64_t>(v)) + chart.unit);
  }
  if (chart.target) {
    out += rule("target", *chart.target, MUTED, " stroke-dasharray=\"4 3\"");
    out += value_text("target", std::max(target_y - 2, FONT), "cíl " + cislo(*chart.target) + chart.unit);
  }
  const std::size_t every = _step_stride(s);
  for (std::size_t step = 0; step <= s.steps; ++step) {
    const std::int64_t number = chart.first_step + static_cast<std::int64_t>(step);
    if (number <= 0 || number % static_cast<std::int64_t>(every) != 0) continue;
    out += "<text class=\"step\" x=\"" + std::to_string(s.x(step)) + "\" y=\"" + std::to_string(CHART_HEIGHT - 3) +
           "\" text-anchor=\"middle\">" + std::to_string(number) + "</text>";
  }
  return out + "</g>";
}

// "1 bod", "3 body", "5 bodů".
std::string _points(std::int64_t points) {
  return cislo(points) + (points == 1 ? " bod" : points >= 2 && points <= 4 ? " body" : " bodů");
}

// The same after "s náskokem": "1 bodu", otherwise "bodů".
std::string _lead_points(std::int64_t points) { return cislo(points) + (points == 1 ? " bodu" : " bodů"); }

// The same after "s": "1 bodem", otherwise "body".
std::string _with_points(std::int64_t points) { return cislo(points) + (points == 1 ? " bodem" : " body"); }

// How far the first total is ahead of the second; a lead wider than 64 bits
// reads as the widest there is.
std::int64_t _margin(std::int64_t first, std::int64_t second) {
  std::int64_t margin = 0;
  return __builtin_sub_overflow(first, second, &margin) ? INT64_MAX : margin;
}

std::string _race_label(const std::vector<ChartLine>& lines, std::size_t rounds, std::int64_t target,
                        const std::string& winner) {
  std::vector<std::pair<std::int64_t, std::string>> totals;
  for (const auto& line : lines) totals.emplace_back(line.values.back(), line.name);
  std::stable_sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  std::string label = "Průběh hry, " + kola(static_cast<std::int64_t>(rounds)) + ": ";
  std::vector<std::string> leaders;
  for (const auto& [total, name] : totals)
    if (total == totals.front().first) leaders.push_back(name);
  const auto won = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.second == winner; });
  if (won != totals.end()) {
    label += "vítězí " + winner + " s " + _with_points(won->first);
    const auto next = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.second != winner; });
    label += next != totals.end() ? ", náskok " + _points(_margin(won->first, next->first)) + "." : ".";
  } else if (totals.size() == 1) {
    label += totals.front().second + " má " + _points(totals.front().first) + ".";
  } else if (leaders.size() == 1) {
    label += "vede " + leaders.front() + " s náskokem " + _lead_points(_margin(totals[0].first, totals[1].first)) + ".";
  } else {
    label += "v čele se stejným součtem ";
    for (std::size_t i = 0; i < leaders.size(); ++i)
      label += (i == 0 ? "" : i + 1 == leaders.size() ? " a " : ", ") + leaders[i];
    label += ".";
  }
  if (totals.size() > 1) {
    for (std::size_t i = 0; i < totals.size(); ++i)
      label += (i == 0 ? " " : ", ") + totals[i].second + " " + cislo(totals[i].first);
    label += ".";
  }
  return label + " Cíl " + cislo(target) + ".";
}

// A total as whole per cent of its target, rounded to the nearest; a target
// of 0 or below, which no game is started with, counts as reached.
std::int64_t _share(const Final& game) {
  if (game.target <= 0) return 100;
  const long double share = std::round(100.0L * game.total / game.target);
  return static_cast<std::int64_t>(std::clamp(share, -1e15L, 1e15L));
}

}  // namespace

Chart race(const core::Game& game, const std::string& winner) {
  Chart chart;
  chart.target = game.final_score();
  if (game.turns().empty()) return chart;
  const auto& names = game.names();
  for (const auto& name : names) chart.lines.push_back({name, {0}, {}, false});

  const auto rounds = game.rounds();
  for (const auto& round : rounds) {
    for (std::size_t seat = 0; seat < names.size(); ++seat) {
      const auto& turn = round.turns[seat].second;
      if (!turn) continue;
      ChartLine& line = chart.lines[seat];
      line.values.push_back(core::total_after(line.values.back(), turn->value, turn->reset));
      if (turn->reset) line.wipes.push_back(line.values.size() - 1);
    }
  }
  std::int64_t best = chart.lines.front().values.back();
  for (const auto& line : chart.lines) best = std::max(best, line.values.back());
  for (auto& line : chart.lines) line.lead = line.values.back() == best;
  chart.label = _race_label(chart.lines, rounds.size(), game.final_score(), winner);
  if (chart.lines.size() > MOST_LINES) {
    // The leaders and the player on turn keep their lines.
    const std::string on_turn = winner.empty() && !game.finished() ? game.current_player() : "";
    std::vector<std::size_t> order(chart.lines.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return chart.lines[a].values.back() > chart.lines[b].values.back();
    });
    std::size_t room = MOST_LINES;
    for (auto& line : chart.lines) line.drawn = line.name == on_turn;
    if (!on_turn.empty()) --room;
    for (const auto seat : order)
      if (room > 0 && !chart.lines[seat].drawn) chart.lines[seat].drawn = true, --room;
  }
  return chart;
}

Chart finals(const std::string& name, const std::vector<Final>& games) {
  Chart chart;
  if (games.empty()) return chart;
  std::vector<std::int64_t> shares;
  for (const auto& game : games) shares.push_back(_share(game));
  chart.lines.push_back({name, shares, {}, true});
  chart.target = 100;
  chart.unit = " %";
  chart.first_step = 1;
  const auto [low, high] = std::minmax_element(shares.begin(), shares.end());
  chart.label = "Konečné součty dohraných her v procentech cíle, od nejstarší: poslední " + cislo(shares.back()) +
                " %, nejvyšší " + cislo(*high) + " %, nejnižší " + cislo(*low) + " %.";
  return chart;
}

int text_width(std::string_view text) {
  // Widths in hundredths of the type size, at or a little above those of bold
  // DejaVu Sans, which is wider than most faces a browser picks for sans-serif.
  int hundredths = 0;
  for (std::size_t at = 0; at < text.size();) {
    const text::Step step = text::step(text.substr(at));
    at += step.length;
    const char32_t c = step.point;
    const bool upper = (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE) ||
                       (c >= 0x100 && c <= 0x17F && ((c >= 0x139 && c <= 0x148) || c >= 0x179 ? c % 2 == 1 : c % 2 == 0));
    const auto among = [c](std::u32string_view set) { return set.find(c) != std::u32string_view::npos; };
    if (c == U' ') hundredths += 35;
    else if (among(U"ijlIJíÍ.,:;'!|")) hundredths += 38;
    else if (among(U"frtřť-()[]")) hundredths += 50;
    else if (among(U"mwMW")) hundredths += 110;
    else if (c == U'\u2026') hundredths += 100;
    else if (c >= 0x2E80) hundredths += 105;  // the wide letters of East Asian scripts
    else if (upper || c > 0x17F) hundredths += 85;
    else hundredths += 70;
  }
  return (hundredths * FONT + 99) / 100;
}

std::vector<std::string> end_labels(const std::vector<std::string>& names, int room) {
  std::vector<std::vector<std::size_t>> ends;
  for (const auto& name : names) ends.push_back(_ends(name));
  // The first `count` characters of name i.
  const auto head = [&](std::size_t i, std::size_t count) {
    std::string part = names[i].substr(0, count == 0 ? 0 : ends[i][count - 1]);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    return part;
  };
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::size_t characters = ends[i].size();
    if (text_width(name) <= room) {
      labels.push_back(name);
      continue;
    }
    std::size_t keep = 0;  // the characters that fit before the "…"
    while (keep + 1 < characters && text_width(head(i, keep + 1) + "…") <= room) ++keep;
    std::size_t same = 0;  // the most characters at the start shared with another name
    for (std::size_t j = 0; j < names.size(); ++j) {
      std::size_t n = 0;
      while (j != i && n < characters && n < ends[j].size() && name.compare(0, ends[i][n], names[j], 0, ends[j][n]) == 0)
        ++n;
      same = std::max(same, n);
    }
    if (same < keep) {
      labels.push_back(head(i, keep) + "…");
      continue;
    }
    // The start is shared further than it can be shown: as much of it as
    // fits, then the word where the name parts from the others ("Hráč…10…").
    std::size_t from = same, to = same;
    while (from > 0 && name[ends[i][from - 1] - 1] != ' ') --from;
    while (to < characters && name[ends[i][to] - 1] != ' ') ++to;
    const auto part = [&](std::size_t a, std::size_t b) {
      return name.substr(a == 0 ? 0 : ends[i][a - 1], ends[i][b - 1] - (a == 0 ? 0 : ends[i][a - 1]));
    };
    std::string word = part(from, to) + (to < characters ? "…" : "");
    if (text_width(head(i, 1) + "…" + word) > room) word = part(same, same + 1) + "…";  // a word too long: its letter
    std::size_t before = std::min(keep, from);
    while (before > 1 && text_width(head(i, before) + "…" + word) > room) --before;
    labels.push_back(head(i, before) + "…" + word);
  }
  return labels;
}

std::string draw(const Chart& chart) {
  if (chart.lines.empty()) return "";
  std::vector<std::string> names;  // of the drawn lines, in seat order
  int room = LEAST_ROOM;
  for (const auto& line : chart.lines) {
    if (!line.drawn) continue;
    names.push_back(line.name);
    room = std::max(room, text_width(line.name));
  }
  const Scale s = _scale(chart, std::min(room, MOST_ROOM));
  std::string out = "<svg class=\"chart\" role=\"img\" aria-label=\"" + html_escape(chart.label) +
                    "\" viewBox=\"0 0 " + std::to_string(CHART_WIDTH) + ' ' + std::to_string(CHART_HEIGHT) +
                    "\" xmlns=\"http://www.w3.org/2000/svg\" font-size=\"" + std::to_string(FONT) +
                    "\" stroke-linejoin=\"round\" stroke-linecap=\"round\">";
  out += _scale_marks(chart, s);
  std::vector<int> ends;
  for (const auto& line : chart.lines)
    if (line.drawn) ends.push_back(s.y(line.values.back()));
  const std::vector<int> rows = _label_rows(ends);
  const std::vector<std::string> labels = end_labels(names, s.room());
  const std::vector<std::size_t> looks = _looks(chart.lines);
  // The leaders last, so that their lines lie on top.
  for (const bool leaders : {false, true}) {
    std::size_t drawn = 0;
    for (std::size_t seat = 0; seat < chart.lines.size(); ++seat) {
      const ChartLine& line = chart.lines[seat];
      if (!line.drawn) continue;
      if (line.lead == leaders) out += _line(line, seat, looks[seat], s, rows[drawn], labels[drawn]);
      ++drawn;
    }
  }
  out += "</svg>";
  // Who has no line, best first.
  std::vector<const ChartLine*> left_out;
  for (const auto& line : chart.lines)
    if (!line.drawn) left_out.push_back(&line);
  if (left_out.empty()) return out;
  std::stable_sort(left_out.begin(), left_out.end(),
                   [](const ChartLine* a, const ChartLine* b) { return a->values.back() > b->values.back(); });
  out += "<p class=\"legend left-out\">Bez čáry v grafu: ";
  for (std::size_t i = 0; i < left_out.size(); ++i) out += (i == 0 ? "" : ", ") + html_escape(left_out[i]->name);
  return out + ".</p>";
}

}  // namespace web
