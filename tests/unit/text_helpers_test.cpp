// The shared text helpers: trimming by the Unicode white-space set, counting
// characters rather than bytes, and reading a whole number from a form field.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "text.h"

namespace {

TEST(Trim, TakesUnicodeWhiteSpaceFromBothEndsOnly) {
  const struct {
    std::string text, trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n\f\v", ""},
      {" v1.2 \n", "v1.2"},
      {"\u00A0v1.2\u00A0", "v1.2"},                  // no-break space
      {"\x1C" "v1.2" "\x1F", "v1.2"},                // the separators count as white space
      {"\u3000\u2028v1.2\u205F\u0085", "v1.2"},      // ideographic, line separator, math space, next line
      {"v1 \u00A0 2", "v1 \u00A0 2"},                // inside stays
      {"\u200Bv1\u200B", "\u200Bv1\u200B"},          // zero-width space is not white space
      {" \xA0v1\xC2 ", "\xA0v1\xC2"},                // a broken byte is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim(c.text), c.trimmed) << '"' << c.text << '"';
}

TEST(Characters, CountsEachCharacterAndEachBrokenByteOnce) {
  const struct {
    std::string text;
    std::size_t count;
  } cases[] = {
      {"", 0},
      {"http://10.0.0.1:8000", 20},
      {"http://žluťoučký.kůň", 20},
      {"\u4E2D\U0001F600", 2},  // three- and four-byte sequences
      {"a\x80" "b\xE2\x82", 5},  // a stray continuation byte, a cut-off sequence
  };
  for (const auto& c : cases) EXPECT_EQ(text::characters(c.text), c.count) << '"' << c.text << '"';
}

TEST(WholeNumberField, AcceptsSignedDecimalDigitsWithSpaceAround) {
  const struct {
    std::string text;
    std::int64_t value;
  } cases[] = {
      {"500", 500},
      {" 500 ", 500},
      {"\t42\n", 42},
      {"+5", 5},
      {"-7", -7},
      {"0", 0},
      {"-0", 0},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(text::parse_whole(c.text), std::optional<std::int64_t>(c.value)) << c.text;
}

TEST(WholeNumberField, RefusesEverythingElse) {
  for (const std::string text :
       {"", "  ", "abc", "10 000", "1e4", "1.5", "1,5", "5.", "+", "-", "+-5", "--5", "- 5", "0x10", "5a",
        "9223372036854775808", "-9223372036854775809", "99999999999999999999"}) {
    EXPECT_EQ(text::parse_whole(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
