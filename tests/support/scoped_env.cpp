/*
 * Saves the variable's value, or its absence, when constructed and writes that saved state back
 * when destroyed.
 */
#include "scoped_env.h"

#include <stdlib.h>

#include <utility>

namespace {

void _put(const std::string& name, const std::optional<std::string>& value) {
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // The value is copied before _put runs, because setenv may invalidate the pointer that getenv
  // returned.
  if (const char* old = ::getenv(name_.c_str())) saved_ = old;
  _put(name_, value);
}

ScopedEnv::~ScopedEnv() { _put(name_, saved_); }
