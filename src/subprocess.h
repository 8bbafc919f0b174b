// subprocess: runs an outside tool (git, ifconfig) as a child process.
//
// The child's standard output is captured, its standard error discarded; it gets
// at most `limit` to finish, and one that overruns is killed. The child is reaped
// on every path. Safe to call from several threads at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace subprocess {

// Runs argv[0], found through the executable search path, with the rest of argv,
// in `folder` (the current folder when empty). Gives its standard output when it
// exits with status 0 within the limit; nothing when it cannot be started,
// overruns or fails.
std::optional<std::string> run(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                               std::chrono::milliseconds limit);

}  // namespace subprocess
