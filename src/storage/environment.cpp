/*
 * Reads an environment variable as UTF-8 text, going through the wide-character environment on
 * Windows.
 */
#include "storage/environment.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "text.h"

namespace storage {

std::string environment_variable(const char* name) {
#ifdef _WIN32
  // Each byte of the name becomes one wide character.
  const std::wstring wide(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide.c_str());
  return value ? text::from_path(std::filesystem::path(value)) : std::string();
#else
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
#endif
}

}  // namespace storage
