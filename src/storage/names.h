// The rules of a player's name, pure text work: the cleaned form that is shown
// and stored, the longest one allowed, and the key (cleaned and case-folded)
// by which the registry knows a player across games.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace storage {

std::string clean_name(std::string_view name);  // white-space runs to one space, trimmed
std::string normalize(std::string_view name);   // cleaned and fully case-folded: the key
// normalize, and so every operation taking a name, refuses text that is not
// UTF-8 with InputError "Jméno není platný text."; the operations that store a
// name also refuse an empty one with InputError "Jméno nesmí být prázdné." and
// one longer than MAX_NAME_LENGTH characters once cleaned with InputError
// "Jméno hráče může mít nejvýš 60 znaků.".

inline constexpr std::size_t MAX_NAME_LENGTH = 60;  // characters (code points) of a cleaned name

// The cleaned name, or InputError with the message above when it is longer
// than MAX_NAME_LENGTH.
std::string fitting_name(std::string_view name);

}  // namespace storage
