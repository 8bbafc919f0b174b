/*
 * Reads UTF-8 text one code point at a time through utf8proc and builds trimming, character
 * counting and validation on that single step function. Trimming takes the set of blanks as a
 * predicate, so user text is trimmed by Unicode white space and numbers by the C locale's. It also
 * parses signed 64-bit whole numbers, converts between UTF-8 strings and filesystem paths, reads a
 * whole file into memory and hashes bytes with FNV-1a.
 */
#include "text.h"

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

namespace text {

namespace {

// The white space of the C locale, which ordinary number syntax allows around a number.
bool _c_space(char32_t point) { return point == ' ' || (point >= '\t' && point <= '\r'); }

// begin starts past the end and end at zero, so text of blanks only gives an empty view; e.g. "  a
// " keeps begin 2 and end 3, giving "a".
std::string_view _trim(std::string_view text, bool (*space)(char32_t)) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Step s = step(text.substr(at));
    // An invalid byte counts as content, never as a blank, so malformed text is not trimmed away.
    if (!s.valid || !space(s.point)) {
      begin = std::min(begin, at);
      end = at + s.length;
    }
    at += s.length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace

Step step(std::string_view text) {
  if (text.empty()) return {};
  utf8proc_int32_t point = 0;
  const utf8proc_ssize_t length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                                   static_cast<utf8proc_ssize_t>(text.size()), &point);
  // A malformed sequence is reported as one byte long, so every caller advances by one byte and
  // its loop always ends.
  if (length <= 0) return {0, 1, false};
  return {static_cast<char32_t>(point), static_cast<std::size_t>(length), true};
}

bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Step s = step(text.substr(at));
    if (!s.valid) return false;
    at += s.length;
  }
  return true;
}

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  // Each invalid byte counts as one character.
  for (std::size_t at = 0; at < text.size(); ++count) at += step(text.substr(at)).length;
  return count;
}

bool is_space(char32_t point) {
  return (point >= 0x09 && point <= 0x0D) || (point >= 0x1C && point <= 0x20) || point == 0x85 ||
         point == 0xA0 || point == 0x1680 || (point >= 0x2000 && point <= 0x200A) || point == 0x2028 ||
         point == 0x2029 || point == 0x202F || point == 0x205F || point == 0x3000;
}

std::string_view trim(std::string_view text) { return _trim(text, &is_space); }

std::optional<std::int64_t> parse_whole(std::string_view text) {
  text = _trim(text, &_c_space);
  if (text.empty()) return std::nullopt;
  const bool negative = text.front() == '-';
  if (negative || text.front() == '+') text.remove_prefix(1);
  // Rejects a lone sign, a second sign ("+-5") and any inner blank or other character.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // Parsed with its sign so that the most negative number still fits.
  const std::string digits = (negative ? "-" : "") + std::string(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number outside the 64-bit range, such as "9223372036854775808", fails here with a range
  // error and gives nothing.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::filesystem::path to_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string from_path(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  // Read in one piece into room for all of it: grown step by step, a large
  // file (a copy of the database) briefly needed three times its size.
  const auto size = in.tellg();
  // tellg gives -1 when the stream cannot report its size.
  if (size < 0) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(bytes.data(), size);
  if (in.bad()) return std::nullopt;
  // The file may have shrunk since its size was taken, so only the bytes actually read are kept.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

}  // namespace text
