// The form in which the file keeps times: local time to whole seconds,
// "2026-08-12T19:05:33".
#pragma once

#include <string>
#include <string_view>

#include "core.h"

namespace storage {

// Now, in the stored form.
std::string now();
// The time in the stored form; fractions of a second are cut, not rounded.
std::string stored_time(core::LocalTime at);
// The local time a stored time names; DataError for text not in the stored
// form. Reads no time zone.
core::LocalTime parse_stored_time(std::string_view text);

}  // namespace storage
