// storage::clean_name and storage::normalize on any bytes. Cleaning is
// idempotent, leaves single U+0020 as the only white space, none at the ends,
// and every other character in place; the key of a name is the key of its
// cleaned form, and refusing it means the cleaned name is not UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "storage.h"

namespace {

// Unicode white space, read through utf8proc's character table.
bool _white(utf8proc_int32_t point) {
  if (point < 0) return false;
  if ((point >= 0x09 && point <= 0x0D) || (point >= 0x1C && point <= 0x1F) || point == 0x85) return true;
  const auto category = utf8proc_category(point);
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

// The text with every white-space character taken out.
std::string _without_white(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  for (const fuzz::Step& step : fuzz::steps(text)) {
    if (!_white(step.point)) out.append(text.substr(at, step.length));
    at += step.length;
  }
  return out;
}

std::optional<std::string> _key(std::string_view name) {
  try {
    return storage::normalize(name);
  } catch (const storage::InputError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = storage::clean_name(name);

  FUZZ_CHECK(storage::clean_name(cleaned) == cleaned);
  FUZZ_CHECK(cleaned.empty() || (cleaned.front() != ' ' && cleaned.back() != ' '));
  FUZZ_CHECK(cleaned.find("  ") == std::string::npos);
  for (const fuzz::Step& step : fuzz::steps(cleaned)) FUZZ_CHECK(step.point == ' ' || !_white(step.point));
  FUZZ_CHECK(_without_white(cleaned) == _without_white(name));

  const auto key = _key(name);
  FUZZ_CHECK(key == _key(cleaned));
  FUZZ_CHECK(key.has_value() == fuzz::well_formed(cleaned));
  if (key) FUZZ_CHECK(_key(*key) == key);
  return 0;
}
