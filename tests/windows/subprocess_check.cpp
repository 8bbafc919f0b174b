// The child processes of the Windows build, run under Wine with its cmd.exe
// and ping.exe: the output captured whole (also beyond a pipe's buffer), the
// working folder, a failing or missing program giving nothing, and a child
// that overruns its limit stopped at it. Prints each failed check and ends
// with a non-zero status when there was one. (GoogleTest is not built for
// Windows, so this is a plain program.)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "subprocess.h"

int main() {
  using namespace std::chrono_literals;
  int failures = 0;
  const auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::printf("FAILED: %s\n", what);
      ++failures;
    }
  };
  check(subprocess::run({"cmd", "/c", "echo velmo"}, {}, 10s) == "velmo\r\n", "the output of echo");
  check(subprocess::run({"cmd", "/c", "cd"}, "C:\\windows", 10s) == "C:\\windows\r\n", "the working folder");
  check(!subprocess::run({"cmd", "/c", "exit 3"}, {}, 10s), "a non-zero exit gives nothing");
  check(!subprocess::run({"velmo-no-such-program"}, {}, 10s), "a missing program gives nothing");
  const std::string big(200000, 'x');
  const auto file = std::filesystem::temp_directory_path() / "velmo-subprocess-check.txt";
  std::ofstream(file, std::ios::binary) << big;
  check(subprocess::run({"cmd", "/c", "type", file.string()}, {}, 30s) == big, "output beyond the pipe's buffer");
  std::filesystem::remove(file);
  const auto began = std::chrono::steady_clock::now();
  check(!subprocess::run({"ping", "-n", "30", "127.0.0.1"}, {}, 1s), "an overrunning child gives nothing");
  check(std::chrono::steady_clock::now() - began < 10s, "an overrunning child is stopped at its limit");
  std::printf("%s\n", failures == 0 ? "subprocess: every check passed" : "subprocess: a check failed");
  return failures == 0 ? 0 : 1;
}
