// text: the small text helpers every module shares — reading UTF-8 character
// by character (through utf8proc), Unicode white space, whole numbers, and
// reading a whole file.
//
// Every operation is pure or reads only the file it is given, so any number of
// threads may call them at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// One step through a byte string: a well-formed UTF-8 sequence (no overlong
// form, no surrogate), or else a single byte that begins none.
struct Step {
  char32_t point = 0;       // the code point; 0 for a broken byte
  std::size_t length = 0;   // bytes taken: the whole sequence, or 1
  bool valid = false;       // false for a broken byte
};

// The first step of `text`; a zero step for an empty text.
Step step(std::string_view text);

// Well-formed UTF-8 throughout (NUL bytes included as the characters they are).
bool is_utf8(std::string_view text);

// The number of characters: each well-formed sequence counts once, each broken
// byte once.
std::size_t characters(std::string_view text);

// Unicode white space: U+0009 to U+000D, U+001C to U+0020, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_space(char32_t point);

// `text` without the white space (is_space) at both ends; broken bytes are not
// white space.
std::string_view trim(std::string_view text);

// A whole number in ordinary decimal syntax: ASCII white space (space, tab,
// line ends, form feed, vertical tab) around it, an optional sign, then one or
// more decimal digits. Nothing for anything else, or for a value outside the
// 64-bit range.
std::optional<std::int64_t> parse_whole(std::string_view text);

// A path from UTF-8 text, and the UTF-8 text of a path. A path made from or
// turned into a plain string would take the legacy code page on Windows, where a
// user's folders often carry letters beyond ASCII.
std::filesystem::path to_path(std::string_view utf8);
std::string from_path(const std::filesystem::path& path);

// FNV-1a of the bytes: a short hash that is the same in every run, for tags
// that only have to change when the bytes do (not against an adversary).
std::uint64_t fnv1a(std::string_view bytes);

// The whole file's bytes, or nothing when it cannot be opened.
std::optional<std::string> read_file(const std::filesystem::path& file);

}  // namespace text
