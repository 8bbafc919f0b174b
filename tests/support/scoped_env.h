// One environment variable set (or removed) for a scope: the value it had
// before, or its absence, comes back when the object goes away, however the
// scope is left. Changes made to the variable meanwhile are undone too.
//
// Not thread-safe: the environment belongs to the whole process.
#pragma once

#include <optional>
#include <string>

class ScopedEnv {
 public:
  // Sets `name` to `value`, or removes it when `value` is std::nullopt.
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};
