// The rules of a player's name: how it is cleaned, how long it may be, and the
// key under which "Eva" and "eva " are one player.
#include <utf8proc.h>

#include <cstdlib>
#include <memory>

#include "storage.h"
#include "text.h"

namespace storage {

std::string clean_name(std::string_view name) {
  std::string cleaned;
  bool gap = false;  // white space seen since the last kept character
  for (std::size_t at = 0; at < name.size();) {
    const text::Step step = text::step(name.substr(at));
    if (step.valid && text::is_space(step.point)) {
      gap = true;
    } else {
      if (gap && !cleaned.empty()) cleaned += ' ';
      gap = false;
      cleaned.append(name.substr(at, step.length));  // a broken byte is kept as it is
    }
    at += step.length;
  }
  return cleaned;
}

std::string fitting_name(std::string_view name) {
  std::string cleaned = clean_name(name);
  if (text::characters(cleaned) > MAX_NAME_LENGTH)
    throw InputError("Jméno hráče může mít nejvýš " + std::to_string(MAX_NAME_LENGTH) + " znaků.");
  return cleaned;
}

std::string normalize(std::string_view name) {
  const std::string cleaned = clean_name(name);
  utf8proc_uint8_t* folded = nullptr;
  // Full case folding and nothing else: composed and decomposed accents stay
  // different keys, as they always have been.
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(cleaned.data()),
                   static_cast<utf8proc_ssize_t>(cleaned.size()), &folded,
                   static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD));
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(folded, &std::free);
  if (length < 0) throw InputError("Jméno není platný text.");
  return std::string(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(length));
}

}  // namespace storage
