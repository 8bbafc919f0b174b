// version: which build this is, for the version flag, the start-up
// announcement and the page footer.
//
// `current` is worked out once per process (guarded, so a first call from
// several threads at once still computes it once) and then never changes.
#pragma once

#include <string>
#include <string_view>

namespace version {

inline constexpr std::string_view NAME = "verze.txt";  // the version file in the resource folder
inline constexpr std::string_view UNKNOWN = "neznámá";

std::string from_file();  // the version file's text, trimmed; empty when unreadable
std::string described();  // git describe of the source checkout; empty on any failure
// This build's version: git describe in a development checkout, else the
// version file, else UNKNOWN.
const std::string& current();

}  // namespace version
