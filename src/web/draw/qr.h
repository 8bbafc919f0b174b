// web QR codes: a text (a URL) drawn as an inline SVG QR code for the pages.
//
// The drawing is vector markup made from the module matrix with a quiet zone of
// 2 modules; each horizontal run of dark modules is one rectangle, so a board
// carrying several codes stays light. The markup is ready to insert unescaped:
// the only text it embeds, the data in its label, is escaped. Everything here is
// pure; request threads may call it at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace web {

// A horizontal stretch of dark modules: first column and number of modules (>= 1).
struct DarkRun {
  int start;
  int length;
  bool operator==(const DarkRun&) const = default;
};

// The runs of dark (true) modules in one matrix row, left to right.
std::vector<DarkRun> dark_runs(const std::vector<bool>& row);

// The SVG drawing of the QR code of `data`. Data too long for any symbol
// throws the encoder's qrcodegen::data_too_long.
std::string qr_svg(std::string_view data);

// The template filter `qr`: the drawing, or empty markup for empty data.
std::string qr_filter(std::string_view data);

}  // namespace web
