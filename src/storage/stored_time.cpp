#include "storage/stored_time.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "storage/errors.h"

namespace storage {

namespace {

// The value of `count` decimal digits at `at`, or -1 when one is not a digit.
int _digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string stored_time(core::LocalTime at) {
  using namespace std::chrono;
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{floor<seconds>(at - day)};  // fractions are cut, not rounded
  char text[80];  // room for any int the fields could hold
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

core::LocalTime parse_stored_time(std::string_view text) {
  using namespace std::chrono;
  // "YYYY-MM-DDTHH:MM:SS": fixed width, so each field sits at its own place.
  const bool shaped = text.size() == 19 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
                      text[16] == ':';
  const int y = shaped ? _digits(text, 0, 4) : -1, mo = shaped ? _digits(text, 5, 2) : -1,
            d = shaped ? _digits(text, 8, 2) : -1, h = shaped ? _digits(text, 11, 2) : -1,
            mi = shaped ? _digits(text, 14, 2) : -1, sec = shaped ? _digits(text, 17, 2) : -1;
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (y < 0 || !date.ok() || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59)
    throw DataError("Uložený čas „" + std::string(text) + "“ není platný.");
  return local_days{date} + hours{h} + minutes{mi} + seconds{sec};
}

std::string now() { return stored_time(core::local_now()); }

}  // namespace storage
