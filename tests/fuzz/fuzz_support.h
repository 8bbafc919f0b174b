// What the fuzz targets share: the property check, and utf8proc's reading of
// UTF-8 as the reference the code under test is held to.
#pragma once

#include <utf8proc.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

// A broken property is a finding: it ends the run the way a sanitizer report
// does, and libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (false)

namespace fuzz {

// One step through a byte string: the code point and its length, or -1 and
// length 1 for a byte that does not begin well-formed UTF-8.
struct Step {
  utf8proc_int32_t point;
  std::size_t length;
};

inline std::vector<Step> steps(std::string_view text) {
  std::vector<Step> out;
  for (std::size_t at = 0; at < text.size();) {
    utf8proc_int32_t point = -1;
    const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                         static_cast<utf8proc_ssize_t>(text.size() - at), &point);
    const std::size_t used = length > 0 ? static_cast<std::size_t>(length) : 1;
    out.push_back({length > 0 ? point : -1, used});
    at += used;
  }
  return out;
}

// UTF-8 without overlong forms, surrogates or stray bytes.
inline bool well_formed(std::string_view text) {
  for (const Step& step : steps(text))
    if (step.point < 0) return false;
  return true;
}

// Well-formed UTF-8 without NUL.
inline bool valid_text(std::string_view text) {
  return well_formed(text) && text.find('\0') == std::string_view::npos;
}

}  // namespace fuzz
