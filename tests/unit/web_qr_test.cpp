/*
 * Tests that the QR drawing turns data into an SVG whose rectangles reproduce the qrcodegen symbol
 * module for module, with each row as maximal dark runs inside a two-module light border. A strict
 * regex parser takes the markup apart. A checker then rebuilds the grid from the rectangles and
 * compares it with the symbol that qrcodegen encodes at low error correction. Further cases cover
 * the symbol width, data holding a NUL, escaping confined to the label, overlong data, the
 * filter's empty input and the five-character HTML escape.
 */
#include "web/draw/qr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <qrcodegen.hpp>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "web/draw/escape.h"

namespace {

using qrcodegen::QrCode;

// Each expected pair is a start and a length, as the all-dark rows show: two dark modules give {0,
// 2}. The row false, true, true, false, true gives a run of 2 from 1 and a run of 1 from 4. A run
// that reaches the row's last module must still be closed.
TEST(QrRuns, FindsEachStretchOfDarkModules) {
  const struct {
    std::vector<bool> row;
    std::vector<web::DarkRun> expected;
  } cases[] = {
      {std::vector<bool>{}, std::vector<web::DarkRun>{}},
      {{false, false, false}, std::vector<web::DarkRun>{}},
      {{false, true, true, false, true}, {{1, 2}, {4, 1}}},
      {{true, true}, {{0, 2}}},
      {std::vector<bool>(29, true), {{0, 29}}},
      {{true, false, true, false}, {{0, 1}, {2, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(web::dark_runs(c.row), c.expected) << "row of " << c.row.size();
}

struct Rect {
  int x, y, width;
};

// Splits a drawing into its size and rectangles, failing when the markup strays from the one form.
struct Drawing {
  int size = 0;
  std::string label;
  std::vector<Rect> rects;
};

// regex_match must cover the whole string. On a mismatch the failure is recorded and size 0 is
// returned, so the size assertion in _expect_draws stops the test right after.
Drawing _parse(const std::string& svg) {
  static const std::regex whole(
      R"re(<svg class="qr" viewBox="0 0 (\d+) (\d+)" role="img" aria-label="QR kód s adresou ([^"]*)" )re"
      R"re(shape-rendering="crispEdges">((?:<rect x="\d+" y="\d+" width="\d+" height="1"/>)*)</svg>)re");
  static const std::regex rect(R"re(<rect x="(\d+)" y="(\d+)" width="(\d+)" height="1"/>)re");
  std::smatch m;
  Drawing d;
  if (!std::regex_match(svg, m, whole)) {
    ADD_FAILURE() << "not the drawing's form: " << svg.substr(0, 200);
    return d;
  }
  d.size = std::stoi(m[1]);
  // The viewBox must be square; only its width is kept.
  EXPECT_EQ(m[2], m[1]);
  d.label = m[3];
  // The body's form was already checked by the whole match, so the rectangles are read from this
  // copy of it one by one.
  const std::string body = m[4];
  for (std::sregex_iterator it(body.begin(), body.end(), rect), end; it != end; ++it)
    d.rects.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3])});
  return d;
}

// The drawing must be exactly the encoder's symbol, framed by 2 light modules, in maximal runs.
void _expect_draws(const std::string& svg, const QrCode& qr) {
  const Drawing d = _parse(svg);
  // Two light modules on each side add 4: a version 1 symbol of 21 modules gives 25, as the width
  // test below expects.
  ASSERT_EQ(d.size, qr.getSize() + 4);
  std::vector<std::vector<bool>> drawn(d.size, std::vector<bool>(d.size, false));
  const Rect* previous = nullptr;
  for (const Rect& r : d.rects) {
    ASSERT_GE(r.width, 1);
    // Rows 2 to size-3 are the symbol's rows; a rectangle in the border fails here.
    ASSERT_TRUE(r.y >= 2 && r.y <= d.size - 3) << "y=" << r.y;
    // The run must end before the two right-hand border columns.
    ASSERT_TRUE(r.x >= 2 && r.x + r.width <= d.size - 2) << "x=" << r.x << " width=" << r.width;
    if (previous) {
      // Top to bottom, left to right, and two runs of one row never touch.
      ASSERT_TRUE(r.y > previous->y || (r.y == previous->y && r.x > previous->x + previous->width))
          << "rect at " << r.x << "," << r.y << " after " << previous->x << "," << previous->y;
    }
    for (int x = r.x; x < r.x + r.width; ++x) drawn[r.y][x] = true;
    previous = &r;
  }
  // Every cell is compared, the border included; qrcodegen's getModule answers false for
  // coordinates outside the symbol, so border cells must stay undrawn.
  for (int y = 0; y < d.size; ++y)
    for (int x = 0; x < d.size; ++x)
      ASSERT_EQ(drawn[y][x], qr.getModule(x - 2, y - 2)) << "module " << x << "," << y;
}

TEST(QrSvg, DrawsTheSymbolModuleForModule) {
  // Data of growing length makes symbols of more than one version, and the last one is far larger
  // than the first.
  for (const std::string data : {"HELLO", "http://192.168.1.10:8000/game/12",
                                 "http://[fe80::1234:5678:9abc:def0]:8000/game/123456789/with/a/longer/path"}) {
    SCOPED_TRACE(data);
    // The expected symbol uses LOW error correction, so qr_svg must encode at that level to match.
    _expect_draws(web::qr_svg(data), QrCode::encodeText(data.c_str(), QrCode::Ecc::LOW));
  }
}

TEST(QrSvg, VersionOneSymbolIsTwentyFiveWide) {
  const std::string svg = web::qr_svg("HELLO");
  EXPECT_NE(svg.find(R"( viewBox="0 0 25 25" )"), std::string::npos) << svg.substr(0, 120);
  EXPECT_EQ(_parse(svg).size, 25);
}

TEST(QrSvg, DataWithNulIsEncodedWhole) {
  const std::string data("a\0b", 3);
  // The bytes are encoded as binary; handling them as a C string would stop at the NUL and draw a
  // different symbol.
  _expect_draws(web::qr_svg(data), QrCode::encodeBinary({'a', 0, 'b'}, QrCode::Ecc::LOW));
}

TEST(QrSvg, EscapesTheDataInTheLabelOnly) {
  const std::string data = R"(http://x/?a=1&b=<2>"'3)";
  const std::string escaped = "http://x/?a=1&amp;b=&lt;2&gt;&quot;&apos;3";
  std::string svg = web::qr_svg(data);
  EXPECT_EQ(_parse(svg).label, escaped);
  // Outside the label the drawing is tags alone: no reference and no trace of the data.
  svg.erase(svg.find(escaped), escaped.size());
  EXPECT_EQ(svg.find('&'), std::string::npos);
  EXPECT_EQ(svg.find("x/?a"), std::string::npos);
}

TEST(QrSvg, DataTooLongForAnySymbolThrows) {
  // 8000 bytes exceed the largest symbol's capacity. The qrcodegen library then throws
  // data_too_long, which derives from std::length_error.
  EXPECT_THROW(web::qr_svg(std::string(8000, 'x')), std::length_error);
}

TEST(QrFilter, EmptyDataGivesNoMarkup) {
  EXPECT_EQ(web::qr_filter(""), "");
  // Non-empty data passes straight through to qr_svg.
  EXPECT_EQ(web::qr_filter("HELLO"), web::qr_svg("HELLO"));
}

TEST(HtmlEscape, ReplacesTheFiveMarkupCharacters) {
  EXPECT_EQ(web::html_escape(R"(<a href="x">Tom & Jerry's</a>)"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&apos;s&lt;/a&gt;");
  // Non-ASCII letters and other punctuation are left as they are.
  EXPECT_EQ(web::html_escape("Žluťoučký kůň `=/"), "Žluťoučký kůň `=/");
  EXPECT_EQ(web::html_escape(""), "");
}

}  // namespace
