// web filters: how numbers and dates read in the pages, in Czech.
// Pure; any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace web {

// A stored time "2026-08-12T20:15:00" as "12. 8. 2026"; empty for empty text.
std::string datum(std::string_view stored);
// A count of rounds: "1 kolo", "3 kola", "5 kol".
std::string kola(std::int64_t count);
// Digits grouped by three with no-break spaces: "10 000".
std::string cislo(std::int64_t number);

}  // namespace web
