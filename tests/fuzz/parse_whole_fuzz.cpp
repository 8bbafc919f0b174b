// text::parse_whole against a reference: strtoll on the trimmed text, accepted
// only when that text is an optional sign and one or more digits and fits.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "text.h"

namespace {

constexpr std::string_view SPACE = " \t\n\r\f\v";

std::optional<std::int64_t> _reference(std::string_view text) {
  const auto begin = text.find_first_not_of(SPACE);
  if (begin == std::string_view::npos) return std::nullopt;
  const std::string trimmed(text.substr(begin, text.find_last_not_of(SPACE) - begin + 1));
  const std::size_t sign = trimmed[0] == '+' || trimmed[0] == '-' ? 1 : 0;
  if (trimmed.size() == sign || trimmed.find_first_not_of("0123456789", sign) != std::string::npos) {
    return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(trimmed.c_str(), &end, 10);
  if (errno == ERANGE || end != trimmed.c_str() + trimmed.size()) return std::nullopt;
  return value;
}

// White space with something other than white space on both sides of it.
bool _inner_space(std::string_view text) {
  const auto first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return false;
  const auto last = text.find_last_not_of(SPACE);
  const auto gap = text.find_first_of(SPACE, first);
  return gap != std::string_view::npos && gap < last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = text::parse_whole(text);
  FUZZ_CHECK(parsed == _reference(text));
  if (parsed) {
    FUZZ_CHECK(!_inner_space(text));
    FUZZ_CHECK(text::parse_whole(std::to_string(*parsed)) == parsed);
  }
  return 0;
}
