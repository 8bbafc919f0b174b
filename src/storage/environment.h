// The process's environment, read the same way on every system. The store's
// own: callers outside src/storage read their variables themselves.
#pragma once

#include <string>

namespace storage {

// The variable's value as UTF-8 (on Windows too, where the system keeps it in
// UTF-16); empty when it is unset or empty.
std::string environment_variable(const char* name);

}  // namespace storage
