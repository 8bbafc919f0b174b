/*
 * Formats values for Czech pages: a stored date as day, month and year, a round count with the
 * matching Czech noun form, and a number with its digits grouped. Each function stands alone; the
 * date relies on a helper that turns each numeric part into a plain whole number.
 */
#include "web/draw/filters.h"

#include <charconv>

namespace web {

namespace {

// The whole number written in `text`, or the text itself when it is none.
std::string _without_leading_zeros(std::string_view text) {
  long long n = 0;
  // The whole text must parse, so "08" becomes "8" but "8a" or "" comes back unchanged.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc{} || end != text.data() + text.size()) return std::string(text);
  return std::to_string(n);
}

}  // namespace

std::string datum(std::string_view stored) {
  if (stored.empty()) return "";
  // Only the date part is kept: "2026-08-12T20:15:00" gives "2026-08-12", split at its first two
  // dashes into "12. 8. 2026".
  const auto date = stored.substr(0, 10);
  const auto first = date.find('-');
  const auto second = first == std::string_view::npos ? first : date.find('-', first + 1);
  if (second == std::string_view::npos) return std::string(date);  // not a date: shown as it is
  const auto year = date.substr(0, first);
  const auto month = date.substr(first + 1, second - first - 1);
  const auto day = date.substr(second + 1);
  return _without_leading_zeros(day) + ". " + _without_leading_zeros(month) + ". " + std::string(year);
}

std::string kola(std::int64_t count) {
  if (count == 1) return "1 kolo";
  // Counts 2 to 4 take "kola"; 0, negatives and 5 or more take "kol".
  if (count >= 2 && count <= 4) return std::to_string(count) + " kola";
  return std::to_string(count) + " kol";
}

std::string cislo(std::int64_t number) {
  const std::string digits = std::to_string(number);
  const std::size_t sign = number < 0 ? 1 : 0;
  std::string out = digits.substr(0, sign);
  const std::size_t count = digits.size() - sign;
  for (std::size_t i = 0; i < count; ++i) {
    // A space goes before each digit that starts a group of three counted from the right: 10000
    // has count 5, so one goes before i = 2, giving "10 000". The sign is skipped, so -1000 gives
    // "-1 000".
    if (i > 0 && (count - i) % 3 == 0) out += "\u00A0";
    out += digits[sign + i];
  }
  return out;
}

}  // namespace web
