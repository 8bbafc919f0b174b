// net::parse_ifconfig on any text: every pair it yields is read off the text,
// "inet " and a dotted quad, in the order of the text, under an interface
// named by a head line; never more pairs than the text has room for.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net.h"

namespace {

constexpr std::string_view BREAKS = "\n\r\v\f\x1c\x1d\x1e";
constexpr std::string_view SPACES = " \t\n\r\v\f\x1c\x1d\x1e";

bool _dotted_quad(std::string_view text) {
  int dots = 0;
  bool digit = false;
  for (const char c : text) {
    if (c == '.') {
      if (!digit) return false;
      ++dots;
      digit = false;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  return dots == 3 && digit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const net::Pairs pairs = net::parse_ifconfig(text);
  std::size_t from = 0;
  for (const auto& [interface, address] : pairs) {
    FUZZ_CHECK(_dotted_quad(address));
    // Each address follows "inet " somewhere after the previous one.
    const auto at = text.find("inet " + address, from);
    FUZZ_CHECK(at != std::string_view::npos);
    from = at + 5;
    if (!interface.empty()) {
      FUZZ_CHECK(interface.find_first_of(SPACES) == std::string::npos);
      FUZZ_CHECK(text.find(interface + ":") != std::string_view::npos);
    }
    // The address lies within one line.
    const auto line_end = std::min(text.find_first_of(BREAKS, at), text.size());
    FUZZ_CHECK(line_end >= at + 5 + address.size());
  }
  FUZZ_CHECK(pairs.size() <= size / 12 + 1);
  return 0;
}
