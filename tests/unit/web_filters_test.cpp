// The Czech text filters: dates, declined counts, grouped digits.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "web/draw/filters.h"

namespace {

// The expected texts join digit groups with this UTF-8 no-break space, so a grouped number cannot
// be split across lines.
const std::string NBSP = "\u00A0";

// Any time after the T is dropped, and day and month lose their leading zeros, so "2026-01-05"
// shows as "5. 1. 2026"; an empty stored value stays empty.
TEST(Filters, DatumShowsTheDateAloneInCzechOrder) {
  const struct {
    std::string stored, shown;
  } cases[] = {
      {"", ""},
      {"2026-08-12T20:15:00", "12. 8. 2026"},
      {"2026-01-05", "5. 1. 2026"},
      {"2026-12-31T23:59:59", "31. 12. 2026"},
      {"2026-10-01T00:00:00", "1. 10. 2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(web::datum(c.stored), c.shown) << c.stored;
}

// Only a count of exactly 1, and counts 2 to 4, take their own forms. 0, 11, 21, 22, 101 and -1
// all take the form of 5, so the ending follows the whole count and not its last digit.
TEST(Filters, KolaDeclinesByTheExactCount) {
  const struct {
    std::int64_t count;
    std::string text;
  } cases[] = {
      {0, "0 kol"},   {1, "1 kolo"},  {2, "2 kola"},  {3, "3 kola"},     {4, "4 kola"}, {5, "5 kol"},
      {11, "11 kol"}, {21, "21 kol"}, {22, "22 kol"}, {101, "101 kol"}, {-1, "-1 kol"},
  };
  for (const auto& c : cases) EXPECT_EQ(web::kola(c.count), c.text) << c.count;
}

// The int64 minimum has no positive counterpart, yet it must render as the maximum's digits ending
// in 8, with its sign in front and no overflow.
TEST(Filters, CisloGroupsDigitsByThreeWithNoBreakSpaces) {
  const struct {
    std::int64_t number;
    std::string text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {-999, "-999"},
      {1000, "1" + NBSP + "000"},
      {10000, "10" + NBSP + "000"},
      {-10000, "-10" + NBSP + "000"},
      {123456, "123" + NBSP + "456"},
      {-1234567, "-1" + NBSP + "234" + NBSP + "567"},
      {std::numeric_limits<std::int64_t>::max(),
       "9" + NBSP + "223" + NBSP + "372" + NBSP + "036" + NBSP + "854" + NBSP + "775" + NBSP + "807"},
      {std::numeric_limits<std::int64_t>::min(),
       "-9" + NBSP + "223" + NBSP + "372" + NBSP + "036" + NBSP + "854" + NBSP + "775" + NBSP + "808"},
  };
  for (const auto& c : cases) EXPECT_EQ(web::cislo(c.number), c.text) << c.number;
}

}  // namespace
