// The race chart, read back from the drawn SVG: where each line's points lie,
// where the zero and target lines lie, which line leads, what the label says,
// the scale behind the lines, and how lines are told apart without colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core.h"
#include "web/draw/chart.h"

namespace {

using Values = std::vector<std::int64_t>;

// A position in whole SVG pixels; y grows downward, so a higher value stands at a smaller y.
struct Point {
  int x = 0, y = 0;
};

// One seat's line as _read recovers it from its `<g class="line …">` group and the elements inside
// it.
struct DrawnLine {
  std::vector<Point> points;
  bool lead = false;
  std::string colour;
  std::string hue;  // the class that names the colour, for the light look's palette
  std::string stroke_width;
  // Both stay 0 when the group holds no `<text>` element.
  int label_x = 0, label_y = 0;
  std::string label;
  std::vector<Point> wipes;  // the centres of the wipe crosses
  std::string dash;          // the line's dash pattern, empty for a solid one
  std::string mark;          // the shape of its marker
};

struct ScaleText {
  std::string kind;  // grid, target or step
  int y = 0;
  std::string text;
};

// The whole chart as parsed. zero_y and target_y stay -1 when no such line is found, which the
// tests check with ASSERT_GE before using them.
struct Drawn {
  std::string svg;
  std::string aria;
  int zero_y = -1;
  int target_y = -1;
  // Keyed by the data-seat value; `order` keeps the groups' document order, which the map loses.
  std::map<int, DrawnLine> lines;  // by seat
  std::vector<int> order;          // seats in drawing order
  std::vector<ScaleText> scale;    // the scale's texts, in drawing order
};

// Throws on text that is not a number; every caller passes a regex capture of digits.
int _int(const std::string& s) { return std::stoi(s); }

// Returns the first ` name="…"` value in the text, or "" when the attribute is absent, so an
// absent and an empty attribute read alike. The leading space and the trailing `=` stop "stroke"
// from matching inside "stroke-width" or a longer name ending in it.
std::string _attribute(const std::string& element, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(element, m, std::regex(" " + name + "=\"([^\"]*)\""))) return "";
  return m[1];
}

Drawn _read(const std::string& svg) {
  Drawn d;
  d.svg = svg;
  // Reads only the opening `<svg …>` tag, up to its first '>'. The label's own text therefore
  // holds no raw '>', as the escaped `&gt;` in the expected labels shows.
  d.aria = _attribute(svg.substr(0, svg.find('>')), "aria-label");
  std::smatch m;
  // Both reference lines are read the same way; each result goes through its pointer into d.
  for (auto [kind, out] : {std::pair<std::string, int*>{"zero", &d.zero_y}, {"target", &d.target_y}}) {
    // Takes the first matching `<line>`, and y1 must come before y2 inside the one element.
    if (std::regex_search(svg, m, std::regex("<line class=\"" + kind + "\"[^>]* y1=\"(-?\\d+)\" [^>]*y2=\"(-?\\d+)\"")) ) {
      // For a horizontal line y1 equals y2, so either one gives the line's height.
      EXPECT_EQ(m[1], m[2]) << kind << " line is horizontal";
      *out = _int(m[1]);
    }
  }
  // Captures the hue class, the optional " lead" class, the seat, the group's other attributes and
  // its body. The lazy body stops at the first `</g>`, so a line group must not nest another
  // group. ECMAScript '.' does not match a newline, so each group must sit on one line.
  const std::regex group("<g class=\"line (c\\d+)( lead)?\" data-seat=\"(\\d+)\"([^>]*)>(.*?)</g>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), group); it != std::sregex_iterator(); ++it) {
    const int seat = _int((*it)[3]);
    // operator[] creates the seat's entry on first sight.
    DrawnLine& line = d.lines[seat];
    d.order.push_back(seat);
    line.hue = (*it)[1];
    // True only when the optional " lead" part matched.
    line.lead = (*it)[2].matched;
    // Colour and width are read from the `<g>` tag itself, not from the shapes inside it.
    line.colour = _attribute((*it)[4], "stroke");
    line.stroke_width = _attribute((*it)[4], "stroke-width");
    const std::string body = (*it)[5];
    // The dash pattern counts only if it sits on the body's first element.
    line.dash = _attribute(body.substr(0, body.find('>')), "stroke-dasharray");
    if (std::regex_search(body, m, std::regex("class=\"mark\"[^>]* d=\"([^\"]*)\""))) line.mark = m[1];
    const std::regex pair("(-?\\d+),(-?\\d+)");
    // Only the first `points` attribute in the body is read. Pairs are picked out by the regex, so
    // any separator between them works.
    const std::string points = _attribute(body, "points");
    for (auto p = std::sregex_iterator(points.begin(), points.end(), pair); p != std::sregex_iterator(); ++p)
      line.points.push_back({_int((*p)[1]), _int((*p)[2])});
    // Captures the moveto point that starts each wipe path.
    const std::regex cross("class=\"wipe\"[^>]* d=\"M(-?\\d+) (-?\\d+)");
    for (auto c = std::sregex_iterator(body.begin(), body.end(), cross); c != std::sregex_iterator(); ++c)
      line.wipes.push_back({_int((*c)[1]) + 4, _int((*c)[2]) + 4});
    // The label is the group's first `<text>` with an unsigned x. Entities stay escaped in
    // `label`.
    if (std::regex_search(body, m, std::regex("<text x=\"(\\d+)\" y=\"(-?\\d+)\"[^>]*>([^<]*)</text>"))) {
      line.label_x = _int(m[1]);
      line.label_y = _int(m[2]);
      line.label = m[3];
    }
  }
  // Scale texts are searched across the whole SVG. Only their y and text are kept; x is matched
  // but not captured.
  const std::regex scale_text("<text class=\"(grid|target|step)\" x=\"\\d+\" y=\"(-?\\d+)\"[^>]*>([^<]*)</text>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), scale_text); it != std::sregex_iterator(); ++it)
    d.scale.push_back({(*it)[1], _int((*it)[2]), (*it)[3]});
  return d;
}

// A game of these seats and target with `values` entered one after another in seat order.
core::Game _played(std::vector<std::string> names, const Values& values, std::int64_t target = 10000) {
  // `names` is moved into the game; `target` defaults to 10 000.
  core::Game game(std::move(names), target);
  // Each value is one add_score call, so `values` lists the turns seat by seat. For example, {300,
  // 100, 200} with three names is one round.
  for (const auto value : values) game.add_score(value);
  return game;
}

// "" is passed as the winner, so a game reads as still under way (see
// FinishedGameNamesItsWinnerAndMargin).
Drawn _drawn(const core::Game& game) { return _read(web::draw(web::race(game, ""))); }

// Every point and label lies inside the frame.
void _expect_inside(const Drawn& d) {
  for (const auto& [seat, line] : d.lines) {
    for (const auto& p : line.points) {
      EXPECT_GE(p.x, 0);
      EXPECT_LE(p.x, web::CHART_WIDTH);
      EXPECT_GE(p.y, 0) << "seat " << seat;
      EXPECT_LE(p.y, web::CHART_HEIGHT) << "seat " << seat;
    }
    // The label's y has a floor of 10 rather than the 0 the points get.
    EXPECT_GE(line.label_y, 10);
    EXPECT_LE(line.label_y, web::CHART_HEIGHT);
  }
}

TEST(Chart, IsAnImageWithItsWordsAndOneLinePerSeat) {
  const std::string svg = web::draw(web::race(_played({"Eva", "Adam", "Bára"}, {300, 100, 200}), ""));
  EXPECT_TRUE(svg.starts_with("<svg class=\"chart\" role=\"img\" aria-label=\"")) << svg;
  EXPECT_TRUE(svg.ends_with("</svg>"));
  const Drawn d = _read(svg);
  EXPECT_EQ(d.lines.size(), 3u);
  // After the leader and margin, the players follow from the highest total down: Bára 200 comes
  // before Adam 100, though Adam sits earlier. Thousands are grouped with a no-break space.
  EXPECT_EQ(d.aria, "Průběh hry, 1 kolo: vede Eva s náskokem 100 bodů. Eva 300, Bára 200, Adam 100. Cíl 10\u00a0000.");
  EXPECT_EQ(d.lines.at(0).label, "Eva");
  // A game with no turns draws nothing at all, not even an empty `<svg>`.
  EXPECT_EQ(web::draw(web::race(core::Game({"Eva", "Adam"}), "")), "") << "no turns, no picture";
}

TEST(Chart, LabelSaysWhoLeadsByHowMuch) {
  const struct {
    const char* why;
    std::vector<std::string> names;
    Values values;
    const char* label;
  } cases[] = {
      {"one player", {"Eva"}, {350, 2}, "Průběh hry, 2 kola: Eva má 352 bodů. Cíl 10\u00a0000."},
      {"a lead of one point", {"Eva", "Adam"}, {51, 50}, "Průběh hry, 1 kolo: vede Eva s náskokem 1 bodu. Eva 51, Adam 50. Cíl 10\u00a0000."},
      {"a tie at the top", {"Eva", "Adam", "Bára"}, {50, 80, 80},
       "Průběh hry, 1 kolo: v čele se stejným součtem Adam a Bára. Adam 80, Bára 80, Eva 50. Cíl 10\u00a0000."},
      {"the round under way counts", {"Eva", "Adam"}, {10, 20, 1500},
       "Průběh hry, 2 kola: vede Eva s náskokem 1\u00a0490 bodů. Eva 1\u00a0510, Adam 20. Cíl 10\u00a0000."},
      {"a name with markup", {"<b>&", "Adam"}, {5, 1},
       "Průběh hry, 1 kolo: vede &lt;b&gt;&amp; s náskokem 4 bodů. &lt;b&gt;&amp; 5, Adam 1. Cíl 10\u00a0000."},
  };
  // In "the round under way counts", Eva has 10 + 1500 = 1510 and Adam 20, so the label says 2
  // rounds and a margin of 1490. A margin of one uses "bodu", every other count "bodů".
  for (const auto& c : cases) EXPECT_EQ(_drawn(_played(c.names, c.values)).aria, c.label) << c.why;
}

// Eva's turns are 900, 0, 0, 0, 300 and Adam's are five turns of 100: five rounds.
TEST(Chart, WipeIsADropToZeroWithItsMark) {
  // Eva 900, 0, 0, then the third zero wipes her total in round 4; Adam scores 100 a round.
  const Drawn d = _drawn(_played({"Eva", "Adam"}, {900, 100, 0, 100, 0, 100, 0, 100, 300, 100}));
  const DrawnLine& eva = d.lines.at(0);
  // Six points: the start at 0 and one after each of the five rounds. Point 3 is after round 3,
  // point 4 after the wipe, point 5 after round 5.
  ASSERT_EQ(eva.points.size(), 6u);
  EXPECT_LT(eva.points[3].y, d.zero_y) << "at 900 before the wipe";
  EXPECT_EQ(eva.points[4].y, d.zero_y) << "down to 0 at the wipe";
  EXPECT_LT(eva.points[5].y, d.zero_y) << "up again after it";
  ASSERT_EQ(eva.wipes.size(), 1u);
  // The cross sits on the wipe point's x and on the zero line.
  EXPECT_EQ(eva.wipes[0].x, eva.points[4].x);
  EXPECT_EQ(eva.wipes[0].y, d.zero_y);
  EXPECT_TRUE(d.lines.at(1).wipes.empty());
}

TEST(Chart, LeaderIsDrawnHeavierAndOnTop) {
  const Drawn d = _drawn(_played({"Eva", "Adam", "Bára"}, {100, 700, 300}));
  EXPECT_TRUE(d.lines.at(1).lead);
  EXPECT_FALSE(d.lines.at(0).lead);
  EXPECT_FALSE(d.lines.at(2).lead);
  // The widths are compared as numbers, since the attribute is read as text.
  EXPECT_GT(std::stod(d.lines.at(1).stroke_width), std::stod(d.lines.at(0).stroke_width));
  // In SVG a later element paints over an earlier one, so the leader's group must come last.
  EXPECT_EQ(d.order.back(), 1) << "the leader lies on top";

  // Eva and Bára tie on 700, and both count as leading.
  const Drawn tie = _drawn(_played({"Eva", "Adam", "Bára"}, {700, 100, 700}));
  EXPECT_TRUE(tie.lines.at(0).lead);
  EXPECT_TRUE(tie.lines.at(2).lead);
  EXPECT_FALSE(tie.lines.at(1).lead);
}

TEST(Chart, TargetAndZeroLinesSitWhereTheirValuesDo) {
  const struct {
    const char* why;
    Values values;
    std::int64_t target;
  } cases[] = {
      {"far from the target", {500, 250}, 10000},
      {"past the target", {1500, 250}, 1000},
      {"a target of 0", {500, 250}, 0},
      {"a negative target", {500, -250}, -400},
  };
  for (const auto& c : cases) {
    const Drawn d = _drawn(_played({"Eva", "Adam"}, c.values, c.target));
    // A target line is drawn in every case, including a target of 0 and a negative one.
    ASSERT_GE(d.target_y, 0) << c.why;
    _expect_inside(d);
    // Both lines start at 0, on the zero line; each end lies as far from it as
    // its total is from 0, measured in the target's distance (to a unit of rounding).
    for (const auto& [seat, line] : d.lines) EXPECT_EQ(line.points.front().y, d.zero_y) << c.why;
    // With a target of 0, zero_y - target_y is 0 and the unit below would divide by 0. The test
    // only checks that the two lines coincide.
    if (c.target == 0) {
      EXPECT_EQ(d.target_y, d.zero_y) << c.why;
      continue;
    }
    // With the target -400, the target line lies below the zero line, so zero_y - target_y is
    // negative. Divided by -400 it gives a positive pixels-per-point figure, and Adam's -250 then
    // maps below the zero line.
    const double unit = double(d.zero_y - d.target_y) / double(c.target);  // pixels per point, upwards
    // Each seat plays one turn, so c.values[seat] is its total. A tolerance of 1 px allows for
    // rounding to whole pixels.
    for (std::size_t seat = 0; seat < 2; ++seat)
      EXPECT_NEAR(d.zero_y - d.lines.at(seat).points.back().y, c.values[seat] * unit, 1.0) << c.why << " seat " << seat;
  }
}

TEST(Chart, OneRoundSpansThePlot) {
  const Drawn d = _drawn(_played({"Eva", "Adam"}, {100, 200}));
  for (const auto& [seat, line] : d.lines) {
    // A single round still gives two points, so the line spans from the start to the end.
    ASSERT_EQ(line.points.size(), 2u);
    EXPECT_LT(line.points[0].x, line.points[1].x);
  }
  // Every line's last point shares one x.
  EXPECT_EQ(d.lines.at(0).points[1].x, d.lines.at(1).points[1].x);
}

TEST(Chart, SixtyRoundsOfEightPlayersFitAndStaySmall) {
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i) names.push_back("Hráč s velmi dlouhým jménem číslo " + std::to_string(i) + " ze stolu");
  Values values;
  for (int round = 0; round < 60; ++round)
    for (int seat = 0; seat < 8; ++seat) values.push_back((round % 7 == 3 && seat == 2) ? 0 : 1'000'000'000'000LL + seat);
  const core::Game game = _played(names, values, INT64_MAX);
  const std::string svg = web::draw(web::race(game, ""));
  // Sixty rounds of eight lines must stay under 8 KiB of SVG.
  EXPECT_LT(svg.size(), 8u * 1024u);

  const Drawn d = _read(svg);
  ASSERT_EQ(d.lines.size(), 8u);
  std::set<std::string> colours, hues, paired, labels;
  std::vector<int> label_rows;
  for (const auto& [seat, line] : d.lines) {
    // Sixty-one points: the start and one after each of the 60 rounds.
    ASSERT_EQ(line.points.size(), 61u) << "0 and after each of the 60 rounds";
    for (std::size_t i = 1; i < line.points.size(); ++i) EXPECT_GT(line.points[i].x, line.points[i - 1].x);
    EXPECT_EQ(line.points.back().x, d.lines.at(0).points.back().x);
    // Alike but for the seat's number: cut, and told apart by that word.
    EXPECT_TRUE(line.label.starts_with("Hr") && line.label.ends_with("…" + std::to_string(seat) + "…")) << line.label;
    labels.insert(line.label);
    colours.insert(line.colour);
    hues.insert(line.hue);
    // With 8 colours, 8 hues and 8 hue-colour pairs, hues and colours match one to one.
    paired.insert(line.hue + " " + line.colour);
    label_rows.push_back(line.label_y);
  }
  EXPECT_EQ(colours.size(), 8u) << "eight colours for eight players";
  EXPECT_EQ(hues.size(), 8u) << "each colour named by a class of its own, which the light look repaints";
  EXPECT_EQ(paired.size(), 8u) << "and each class naming one colour";
  EXPECT_EQ(labels.size(), 8u) << "no two names read alike";
  std::sort(label_rows.begin(), label_rows.end());
  // Sorted by y, neighbouring labels are at least 12 px apart.
  for (std::size_t i = 1; i < label_rows.size(); ++i) EXPECT_GE(label_rows[i] - label_rows[i - 1], 12) << "labels overlap";
  _expect_inside(d);
}

TEST(Chart, SizeGrowsWithRoundsNotWithPoints) {
  const auto size = [](std::int64_t scale) {
    Values values;
    for (int i = 0; i < 40; ++i) values.push_back((i % 5 + 1) * scale);
    // Forty turns from four players make ten rounds. Values and target scale together, so the
    // lines' shape stays the same and only the digits written out differ.
    return web::draw(web::race(_played({"Eva", "Adam", "Bára", "Cyril"}, values, 1000 * scale), "")).size();
  };
  // Only the numbers written out grow with the points, in the words and on the
  // scale (about a dozen of them): a few bytes per digit.
  EXPECT_LE(size(1'000'000'000), size(1) + 200);
}

TEST(Chart, NegativeTotalsGoBelowTheZeroLine) {
  // Eva has -500, then -700; Adam has 300, then 400. Adam leads by 1100.
  const Drawn d = _drawn(_played({"Eva", "Adam"}, {-500, 300, -200, 100}));
  _expect_inside(d);
  const DrawnLine& eva = d.lines.at(0);
  ASSERT_EQ(eva.points.size(), 3u);
  // Below the zero line means a larger y.
  EXPECT_GT(eva.points[1].y, d.zero_y);
  EXPECT_GT(eva.points[2].y, eva.points[1].y) << "-700 below -500";
  EXPECT_TRUE(d.lines.at(1).lead);
  EXPECT_NE(d.aria.find("vede Adam s náskokem 1\u00a0100 bodů"), std::string::npos) << d.aria;
}

// Eight equal totals end at one y. The labels must still take eight rows, each at least 12 px from
// the next.
TEST(Chart, EightPlayersEqualKeepTheirLabelsApart) {
  Values values(8, 100);
  const Drawn d = _drawn(_played({"A", "B", "C", "D", "E", "F", "G", "H"}, values));
  std::set<int> rows;
  for (const auto& [seat, line] : d.lines) rows.insert(line.label_y);
  ASSERT_EQ(rows.size(), 8u);
  for (auto a = rows.begin(), b = std::next(rows.begin()); b != rows.end(); ++a, ++b) EXPECT_GE(*b - *a, 12);
  _expect_inside(d);
}

TEST(Chart, TwentyPlayersDrawTheLeadersAndThePlayerOnTurnAndNameTheOthers) {
  std::vector<std::string> names;
  Values values;
  for (int seat = 0; seat < 20; ++seat) {
    names.push_back("Hráčka Dlouhého Jména " + std::to_string(seat + 1));
    // After round 1, seat s has 10·s, so seat 19 leads with 190.
    values.push_back(seat * 10);  // the last seat leads after the first round
  }
  // Seat 0 reaches 1000 and seats 1 and 2 add 0. Seat 3 is next to play.
  values.insert(values.end(), {1000, 0, 0});  // the first seat takes the lead; the fourth, on 30, is on turn
  const Drawn d = _drawn(_played(names, values));
  std::set<int> drawn;
  std::set<std::string> looks, labels;
  for (const auto& [seat, line] : d.lines) {
    drawn.insert(seat);
    looks.insert(line.colour + " " + line.dash + " " + line.mark);
    labels.insert(line.label);
    EXPECT_GE(line.label_y, 11) << line.label << ": below the frame's top";
    // The label's y must leave 4 px below it inside the frame.
    EXPECT_LE(line.label_y, web::CHART_HEIGHT - 4) << line.label << ": the tails of its letters below the frame";
    // The label's end, by text_width, must not pass the frame's right edge.
    EXPECT_LE(line.label_x + web::text_width(line.label), web::CHART_WIDTH) << line.label << ": past the frame's edge";
  }
  // The nine best are seat 0 (1000) and seats 19 to 12 (190 down to 120); seat 3 (30) is added
  // because it is on turn. That makes ten lines.
  EXPECT_EQ(drawn, (std::set<int>{0, 3, 12, 13, 14, 15, 16, 17, 18, 19})) << "the nine best and the player on turn";
  EXPECT_EQ(looks.size(), 10u) << "no two lines alike in colour, dash and marker";
  EXPECT_EQ(labels.size(), 10u) << "no two names alike";
  // The note about players without a line follows right after `</svg>`, outside the image.
  const std::string note = d.svg.substr(d.svg.find("</svg>") + 6);
  std::string expected = "<p class=\"legend left-out\">Bez čáry v grafu: ";
  // The left-out seats from the best total down: 110 to 40, then 20 and 10.
  for (const int seat : {11, 10, 9, 8, 7, 6, 5, 4, 2, 1})
    expected += names[seat] + (seat == 1 ? ".</p>" : ", ");
  EXPECT_EQ(note, expected) << "the others, best first";
  EXPECT_NE(d.aria.find(names[1] + " 10"), std::string::npos) << "the words still name everybody";

  // Ten players all have their lines, and need no note.
  names.resize(10);
  // The first ten values are exactly the first round of the first ten seats.
  values.resize(10);
  const Drawn ten = _drawn(_played(names, values));
  EXPECT_EQ(ten.lines.size(), 10u);
  EXPECT_EQ(ten.svg.find("left-out"), std::string::npos);
}

TEST(Chart, FinishedGameNamesItsWinnerAndMargin) {
  // Šárka reaches 5 450 in round 3; Marek ends on 5 130. The stored winner is named, not the leader.
  const core::Game game = _played({"Šárka", "Marek"}, {2000, 2000, 2000, 2000, 1450, 1130}, 5000);
  // Šárka has 2000 + 2000 + 1450 = 5450 and Marek 2000 + 2000 + 1130 = 5130, a margin of 320.
  EXPECT_EQ(_read(web::draw(web::race(game, "Šárka"))).aria,
            "Průběh hry, 3 kola: vítězí Šárka s 5\u00a0450 body, náskok 320 bodů. Šárka 5\u00a0450, Marek 5\u00a0130. Cíl 5\u00a0000.");
  // With a single player, no margin is named.
  EXPECT_EQ(_read(web::draw(web::race(_played({"Eva"}, {1200}, 1000), "Eva"))).aria,
            "Průběh hry, 1 kolo: vítězí Eva s 1\u00a0200 body. Cíl 1\u00a0000.");
  EXPECT_NE(_read(web::draw(web::race(game, ""))).aria.find("vede Šárka s náskokem 320 bodů"), std::string::npos)
      << "without a stored winner the game is still under way";
}

TEST(Chart, ScaleShowsRoundValuesTheTargetAndTheRounds) {
  Values values;
  // Eva ends on 4800 and Adam on 4200, both below the target of 5000.
  for (int round = 0; round < 12; ++round) values.insert(values.end(), {400, 350});
  const Drawn d = _drawn(_played({"Eva", "Adam"}, values, 5000));
  std::vector<std::pair<int, std::int64_t>> grid;  // y and value
  std::vector<std::string> steps, targets;
  for (const auto& t : d.scale) {
    if (t.kind == "grid") {
      std::string digits;
      // Keeps only the digits, which drops the no-break space between thousands. A minus sign
      // would be dropped too, so this reading assumes grid values of 0 or more.
      for (const char c : t.text) if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
      grid.emplace_back(t.y, std::stoll(digits));
    }
    if (t.kind == "step") steps.push_back(t.text);
    if (t.kind == "target") targets.push_back(t.text);
  }
  EXPECT_EQ(targets, std::vector<std::string>{"cíl 5\u00a0000"});
  ASSERT_GE(grid.size(), 2u) << d.svg;
  EXPECT_LE(grid.size(), 6u);
  const std::int64_t step = grid[1].second - grid[0].second;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    // For example, a step of 2000 gives floor(log10 2000) = 3, and 2000 / 10^3 = 2, an allowed
    // mantissa.
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(double(step))));
    EXPECT_TRUE(mantissa == 1 || mantissa == 2 || mantissa == 5) << "a round step: " << step;
    EXPECT_EQ(grid[i].second % step, 0) << "a round value: " << grid[i].second;
    if (i > 0) {
      EXPECT_EQ(grid[i].second - grid[i - 1].second, step);
      EXPECT_LT(grid[i].first, grid[i - 1].first) << "higher values stand higher";
    }
  }
  EXPECT_EQ(grid.front().second, 0);
  // The text for the value 0 stands 2 px above the zero line.
  EXPECT_EQ(grid.front().first + 2, d.zero_y) << "each value stands just above its line";
  // Twelve rounds are numbered at every second round only.
  EXPECT_EQ(steps, (std::vector<std::string>{"2", "4", "6", "8", "10", "12"})) << "twelve rounds, every second one numbered";
}

// Relative luminance and contrast as WCAG defines them.
double _luminance(const std::string& hex) {
  double sum = 0;
  const double weights[] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    // `hex` must be "#rrggbb"; its channels are at offsets 1, 3 and 5.
    const double c = std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16) / 255.0;
    // The sRGB channel is linearised by the WCAG formula before it is weighted.
    sum += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return sum;
}

TEST(Chart, EightLinesDifferInDashAndMarkAndEveryTextStandsOutOnThePage) {
  const Drawn d = _drawn(_played({"A", "B", "C", "D", "E", "F", "G", "H"}, {10, 20, 30, 40, 50, 60, 70, 80}));
  std::set<std::string> dashes, marks;
  for (const auto& [seat, line] : d.lines) {
    dashes.insert(line.dash);
    marks.insert(line.mark);
  }
  EXPECT_EQ(dashes.size(), 8u) << "a dash pattern of its own for each line";
  EXPECT_EQ(marks.size(), 8u) << "a marker of its own for each line";
  // Every text is drawn in its line's colour or the scale's: each at 4.5:1 or more against the page's background.
  const double page = _luminance("#14161a");
  // Only six-digit lowercase hex fills are matched. A colour written any other way is not checked.
  const std::regex fill("fill=\"(#[0-9a-f]{6})\"");
  for (auto it = std::sregex_iterator(d.svg.begin(), d.svg.end(), fill); it != std::sregex_iterator(); ++it) {
    // The fill's luminance is the numerator, so the ratio holds for text lighter than the dark
    // page.
    const double contrast = (_luminance((*it)[1]) + 0.05) / (page + 0.05);
    EXPECT_GE(contrast, 4.5) << (*it)[1];
  }
}

// The chart writes the dark look's colours itself; the stylesheet's light look
// repaints each by its class. A colour without its light kin would stay at
// the dark look's, too pale on the light page.
TEST(Chart, EveryColourItDrawsHasItsKinInTheLightLook) {
  std::vector<std::string> names;
  Values values;
  // Thirty seats of one turn each, so the chart draws its full set of hue classes and also leaves
  // some players out.
  for (int seat = 0; seat < 30; ++seat) {
    names.push_back("Hráč " + std::to_string(seat + 1));
    values.push_back(10 * seat);
  }
  const Drawn d = _drawn(_played(names, values));
  ASSERT_FALSE(d.lines.empty());
  std::stringstream css;
  // VELMO_SOURCE_DIR must be defined by the build as a string literal naming the source tree.
  css << std::ifstream(std::string(VELMO_SOURCE_DIR) + "/src/static/style.css").rdbuf();
  const std::string sheet = css.str();
  const auto start = sheet.find("@media (prefers-color-scheme: light)");
  ASSERT_NE(start, std::string::npos);
  // Scanning starts at the media block's own '{' with a depth of 0. The loop counts braces, so
  // nested rules are passed over, and it stops at the brace that closes the block.
  std::size_t end = sheet.find('{', start), depth = 0;  // the block, to its closing brace
  for (; end < sheet.size(); ++end)
    if (sheet[end] == '{') ++depth;
    else if (sheet[end] == '}' && --depth == 0) break;
  // Spans from the media query up to, but not including, its closing brace.
  const std::string light = sheet.substr(start, end - start);
  std::set<std::string> hues;
  for (const auto& [seat, line] : d.lines) hues.insert(line.hue);
  // Each hue must appear with exactly this spacing: ".chart .cN {".
  for (const auto& hue : hues) EXPECT_NE(light.find(".chart ." + hue + " {"), std::string::npos) << hue;
}

TEST(Chart, EndLabelsFitTheirRoomAndNeverReadAlike) {
  const struct {
    int room;
    std::vector<std::string> names;
    std::vector<std::string> labels;
  } cases[] = {
      {80, {"Eva", "Bohumila X"}, {"Eva", "Bohumila X"}},                             // names that fit stay whole
      {80, {"Bohumila Přemyslová"}, {"Bohumila…"}},                                     // cut where the room ends
      {100, {"Bohumila Přemyslová"}, {"Bohumila Pře…"}},                                // more room, more of the name
      {80, {"Jana Nováková", "Jana Novotná"}, {"Jana Nová…", "Jana Novo…"}},            // alike, told apart by the start
      {80, {"Šárka Řehořová-Úlehlová"}, {"Šárka Řeh…"}},                               // letters, not bytes
      {67, {"Hráč číslo 10 ze stolu", "Hráč číslo 11 ze stolu"}, {"Hrá…10…", "Hrá…11…"}},  // the word that differs
      {100, {"Hráč číslo 10 ze stolu", "Hráč číslo 11 ze stolu"}, {"Hráč číslo 10…", "Hráč číslo 11…"}},
  };
  for (const auto& c : cases) {
    // `room` is the width available in the units of text_width.
    const auto labels = web::end_labels(c.names, c.room);
    EXPECT_EQ(labels, c.labels) << c.names.front() << " in " << c.room;
    // Every label, cut or whole, must fit its room.
    for (const auto& label : labels) EXPECT_LE(web::text_width(label), c.room) << label;
  }
}

TEST(Chart, PlayerFinalsAreSharesOfEachGamesTarget) {
  // Each pair is a final total and its game's target: 1200/1000 is 120 %, 4500/5000 is 90 %, and
  // -300/1000 is -30 %.
  const Drawn d = _read(web::draw(web::finals("Eva", {{1200, 1000}, {4500, 5000}, {-300, 1000}})));
  ASSERT_EQ(d.lines.size(), 1u);
  EXPECT_EQ(d.aria, "Konečné součty dohraných her v procentech cíle, od nejstarší: poslední -30 %, nejvyšší 120 %, nejnižší -30 %.");
  const auto& points = d.lines.at(0).points;
  ASSERT_EQ(points.size(), 3u);
  // The target line stands at 100 %, so zero_y - target_y covers 100 per cent.
  const double unit = double(d.zero_y - d.target_y) / 100;  // pixels per per cent
  EXPECT_NEAR(d.zero_y - points[0].y, 120 * unit, 1.0);
  EXPECT_NEAR(d.zero_y - points[1].y, 90 * unit, 1.0);
  EXPECT_NEAR(d.zero_y - points[2].y, -30 * unit, 1.0);
  bool target_said = false;
  for (const auto& t : d.scale) target_said |= t.kind == "target" && t.text == "cíl 100 %";
  EXPECT_TRUE(target_said);
  // No finished games draw nothing.
  EXPECT_EQ(web::draw(web::finals("Eva", {})), "");

  // The games are numbered from 1; a single one stands in the middle, its number under it.
  const auto steps = [](const Drawn& drawn) {
    std::vector<std::string> numbers;
    for (const auto& t : drawn.scale)
      if (t.kind == "step") numbers.push_back(t.text);
    return numbers;
  };
  EXPECT_EQ(steps(d), (std::vector<std::string>{"1", "2", "3"}));
  const Drawn one = _read(web::draw(web::finals("Eva", {{900, 1000}})));
  ASSERT_EQ(one.lines.at(0).points.size(), 1u);
  const int x = one.lines.at(0).points[0].x;
  // A single point lies in the middle half of the chart's width.
  EXPECT_GT(x, web::CHART_WIDTH / 4);
  EXPECT_LT(x, web::CHART_WIDTH * 3 / 4);
  EXPECT_EQ(steps(one), std::vector<std::string>{"1"});
  // The game's number is written at exactly the point's x.
  EXPECT_NE(one.svg.find("<text class=\"step\" x=\"" + std::to_string(x) + "\""), std::string::npos) << "under the point";
}

}  // namespace
