#include "web/chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string_view>

#include "text.h"
#include "web/escape.h"
#include "web/filters.h"

namespace web {

namespace {

// Okabe and Ito's eight colours, which the common kinds of colour blindness
// still tell apart, with white for their black: the page is dark.
constexpr std::array<std::string_view, 8> COLOURS = {"#e69f00", "#56b4e9", "#009e73", "#f0e442",
                                                     "#0072b2", "#d55e00", "#cc79a7", "#f0f0f0"};
constexpr std::string_view MUTED = "#9aa3b2";  // the target, as the page's muted text
constexpr std::string_view RULE = "#2e333c";   // the zero line, as the page's lines

// The plot inside the frame; the names stand in a column on its right.
// The frame is small, so that its text reads large wherever it is shown.
constexpr int LEFT = 4, TOP = 12, BOTTOM = CHART_HEIGHT - 6, RIGHT = CHART_WIDTH - 62;
constexpr int FONT = 11, LABEL_GAP = 12;  // label size, and the least distance between two labels
constexpr std::size_t NAME_CHARACTERS = 6;  // a longer name is cut and ends with "…"

struct Scale {
  long double lo = 0, hi = 1;  // the lowest and highest value in the plot
  std::size_t steps = 1;       // the last step, at the right edge

  int x(std::size_t step) const { return LEFT + static_cast<int>(std::lround((RIGHT - LEFT) * step / (long double)steps)); }
  int y(std::int64_t value) const {
    return TOP + static_cast<int>(std::lround((BOTTOM - TOP) * (hi - value) / (hi - lo)));
  }
};

// Every value, 0 and the target fit; long double, as a span of two extreme
// totals does not fit in 64 bits.
Scale _scale(const Chart& chart) {
  Scale s{0, 0, 1};
  const auto take = [&s](long double v) {
    s.lo = std::min(s.lo, v);
    s.hi = std::max(s.hi, v);
  };
  if (chart.target) take(static_cast<long double>(*chart.target));
  for (const auto& line : chart.lines) {
    for (const auto v : line.values) take(static_cast<long double>(v));
    if (line.values.size() > 1) s.steps = std::max(s.steps, line.values.size() - 1);
  }
  if (s.hi == s.lo) s.hi = s.lo + 1;
  return s;
}

std::string _short_name(std::string_view name) {
  std::size_t bytes = 0;
  for (std::size_t n = 0; n < NAME_CHARACTERS && bytes < name.size(); ++n) bytes += text::step(name.substr(bytes)).length;
  return bytes < name.size() ? std::string(name.substr(0, bytes)) + "…" : std::string(name);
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
  int next = CHART_HEIGHT - 2 + LABEL_GAP;
  for (auto i = order.rbegin(); i != order.rend(); ++i) next = rows[*i] = std::min(rows[*i], next - LABEL_GAP);
  return rows;
}

std::string _line(const ChartLine& line, std::size_t seat, const Scale& s, int label_row) {
  const std::string colour(COLOURS[seat % COLOURS.size()]);
  std::string out = "<g class=\"line" + std::string(line.lead ? " lead" : "") + "\" data-seat=\"" +
                    std::to_string(seat) + "\" stroke=\"" + colour + "\" fill=\"" + colour + "\" stroke-width=\"" +
                    (line.lead ? "4" : "2") + "\"><polyline fill=\"none\" points=\"";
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
  out += "<circle cx=\"" + std::to_string(s.x(end)) + "\" cy=\"" + std::to_string(s.y(line.values[end])) + "\" r=\"" +
         (line.lead ? "4" : "3") + "\" stroke=\"none\"/>";
  out += "<text x=\"" + std::to_string(RIGHT + 6) + "\" y=\"" + std::to_string(label_row) + "\" stroke=\"none\"" +
         (line.lead ? " font-weight=\"700\"" : "") + ">" + html_escape(_short_name(line.name)) + "</text></g>";
  return out;
}

// "1 bod", "3 body", "5 bodů".
std::string _points(std::int64_t points) {
  return cislo(points) + (points == 1 ? " bod" : points >= 2 && points <= 4 ? " body" : " bodů");
}

// The same after "s náskokem": "1 bodu", otherwise "bodů".
std::string _lead_points(std::int64_t points) { return cislo(points) + (points == 1 ? " bodu" : " bodů"); }

std::string _race_label(const std::vector<ChartLine>& lines, std::size_t rounds, std::int64_t target) {
  std::vector<std::pair<std::int64_t, std::string>> totals;
  for (const auto& line : lines) totals.emplace_back(line.values.back(), line.name);
  std::stable_sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  std::string label = "Průběh hry, " + kola(static_cast<std::int64_t>(rounds)) + ": ";
  std::vector<std::string> leaders;
  for (const auto& [total, name] : totals)
    if (total == totals.front().first) leaders.push_back(name);
  if (totals.size() == 1) {
    label += totals.front().second + " má " + _points(totals.front().first) + ".";
  } else if (leaders.size() == 1) {
    std::int64_t margin = 0;  // a lead wider than 64 bits reads as the widest there is
    if (__builtin_sub_overflow(totals[0].first, totals[1].first, &margin)) margin = INT64_MAX;
    label += "vede " + leaders.front() + " s náskokem " + _lead_points(margin) + ".";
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

}  // namespace

Chart race(const core::Game& game) {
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
      line.values.push_back(turn->reset ? 0 : core::add_to_total(line.values.back(), turn->value));
      if (turn->reset) line.wipes.push_back(line.values.size() - 1);
    }
  }
  std::int64_t best = chart.lines.front().values.back();
  for (const auto& line : chart.lines) best = std::max(best, line.values.back());
  for (auto& line : chart.lines) line.lead = line.values.back() == best;
  chart.label = _race_label(chart.lines, rounds.size(), game.final_score());
  return chart;
}

Chart finals(const std::string& name, const std::vector<std::int64_t>& totals) {
  Chart chart;
  if (totals.empty()) return chart;
  chart.lines.push_back({name, totals, {}, true});
  const auto [low, high] = std::minmax_element(totals.begin(), totals.end());
  chart.label = "Konečné součty dohraných her od nejstarší: poslední " + cislo(totals.back()) + ", nejvyšší " +
                cislo(*high) + ", nejnižší " + cislo(*low) + ".";
  return chart;
}

std::string draw(const Chart& chart) {
  if (chart.lines.empty()) return "";
  const Scale s = _scale(chart);
  std::string out = "<svg class=\"chart\" role=\"img\" aria-label=\"" + html_escape(chart.label) +
                    "\" viewBox=\"0 0 " + std::to_string(CHART_WIDTH) + ' ' + std::to_string(CHART_HEIGHT) +
                    "\" xmlns=\"http://www.w3.org/2000/svg\" font-size=\"" + std::to_string(FONT) +
                    "\" stroke-linejoin=\"round\" stroke-linecap=\"round\">";
  const auto rule = [&](std::string_view kind, std::int64_t value, std::string_view colour, std::string_view dash) {
    const std::string y = std::to_string(s.y(value));
    return "<line class=\"" + std::string(kind) + "\" x1=\"" + std::to_string(LEFT) + "\" y1=\"" + y + "\" x2=\"" +
           std::to_string(RIGHT) + "\" y2=\"" + y + "\" stroke=\"" + std::string(colour) + "\"" + std::string(dash) +
           "/>";
  };
  out += rule("zero", 0, RULE, "");
  if (chart.target) {
    out += rule("target", *chart.target, MUTED, " stroke-dasharray=\"4 3\"");
    out += "<text class=\"target\" x=\"" + std::to_string(LEFT) + "\" y=\"" + std::to_string(s.y(*chart.target) - 3) +
           "\" fill=\"" + std::string(MUTED) + "\" font-size=\"9\">cíl " + cislo(*chart.target) + "</text>";
  }
  std::vector<int> ends;
  for (const auto& line : chart.lines) ends.push_back(s.y(line.values.back()));
  const std::vector<int> rows = _label_rows(ends);
  // The leaders last, so that their lines lie on top.
  for (const bool leaders : {false, true})
    for (std::size_t seat = 0; seat < chart.lines.size(); ++seat)
      if (chart.lines[seat].lead == leaders) out += _line(chart.lines[seat], seat, s, rows[seat]);
  return out + "</svg>";
}

}  // namespace web
