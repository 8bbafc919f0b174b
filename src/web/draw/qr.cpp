#include "web/draw/qr.h"

#include <cstdint>
#include <qrcodegen.hpp>

#include "web/draw/escape.h"

namespace web {

namespace {

constexpr int QUIET_ZONE = 2;  // light modules around the symbol, in modules

qrcodegen::QrCode _encode(std::string_view data) {
  using qrcodegen::QrCode;
  // The text form stops at a NUL byte, so such data goes in as raw bytes.
  if (data.find('\0') != std::string_view::npos)
    return QrCode::encodeBinary(std::vector<std::uint8_t>(data.begin(), data.end()), QrCode::Ecc::LOW);
  return QrCode::encodeText(std::string(data).c_str(), QrCode::Ecc::LOW);
}

// Row `y` of the matrix, quiet zone included; the encoder reports light outside the symbol.
std::vector<bool> _matrix_row(const qrcodegen::QrCode& qr, int y) {
  const int width = qr.getSize() + 2 * QUIET_ZONE;
  std::vector<bool> row(width);
  for (int x = 0; x < width; ++x) row[x] = qr.getModule(x - QUIET_ZONE, y - QUIET_ZONE);
  return row;
}

}  // namespace

std::vector<DarkRun> dark_runs(const std::vector<bool>& row) {
  std::vector<DarkRun> found;
  int start = -1;  // column of the open run's first module, -1 when none is open
  const int width = static_cast<int>(row.size());
  // One column past the edge counts as light, so a run reaching the edge is closed.
  for (int x = 0; x <= width; ++x) {
    const bool dark = x < width && row[x];
    if (dark && start < 0) start = x;
    if (!dark && start >= 0) {
      found.push_back({start, x - start});
      start = -1;
    }
  }
  return found;
}

std::string qr_svg(std::string_view data) {
  const qrcodegen::QrCode qr = _encode(data);
  const int size = qr.getSize() + 2 * QUIET_ZONE;
  std::string svg = "<svg class=\"qr\" viewBox=\"0 0 " + std::to_string(size) + " " + std::to_string(size) +
                    "\" role=\"img\" aria-label=\"QR kód s adresou " + html_escape(data) +
                    "\" shape-rendering=\"crispEdges\">";
  for (int y = 0; y < size; ++y) {
    for (const DarkRun& run : dark_runs(_matrix_row(qr, y)))
      svg += "<rect x=\"" + std::to_string(run.start) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
             std::to_string(run.length) + "\" height=\"1\"/>";
  }
  return svg + "</svg>";
}

std::string qr_filter(std::string_view data) { return data.empty() ? std::string() : qr_svg(data); }

}  // namespace web
