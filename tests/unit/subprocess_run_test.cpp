// Child processes on POSIX systems, through sh: what is captured, when nothing
// is given, that an overrunning child is stopped at its limit, and that a child
// started from a thread that blocks the stop signals can still be stopped by them.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "subprocess.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;

std::optional<std::string> _sh(const std::string& script, const std::filesystem::path& folder = {},
                               std::chrono::milliseconds limit = 10s) {
  return subprocess::run({"sh", "-c", script}, folder, limit);
}

TEST(SubprocessRun, GivesTheWholeOutputOfAChildThatSucceeds) {
  EXPECT_EQ(_sh("echo velmo; echo lost >&2"), "velmo\n");
  const std::string big(200000, 'x');  // far beyond a pipe's buffer
  EXPECT_EQ(_sh("head -c 200000 /dev/zero | tr '\\0' x"), big);
  const TempDir dir;
  EXPECT_EQ(_sh("pwd -P", dir.path()), std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(SubprocessRun, GivesNothingForAFailingOrMissingProgram) {
  EXPECT_EQ(_sh("echo partial; exit 3"), std::nullopt);
  EXPECT_EQ(_sh("kill -KILL $$"), std::nullopt);
  EXPECT_EQ(subprocess::run({"velmo-no-such-program"}, {}, 10s), std::nullopt);
  EXPECT_EQ(_sh("true", "/velmo-no-such-folder"), std::nullopt);
}

TEST(SubprocessRun, StopsAChildThatOverrunsItsLimit) {
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(_sh("echo early; exec sleep 30", {}, 300ms), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
}

// The server's worker threads block SIGINT, SIGTERM and SIGHUP; a child they
// start must not inherit that, or it could not be stopped like any program.
TEST(SubprocessRun, ChildOfAThreadThatBlocksStopSignalsTakesThem) {
  std::optional<std::string> survived = "not run";
  std::thread worker([&] {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    survived = _sh("kill -TERM $$; echo survived");
  });
  worker.join();
  EXPECT_EQ(survived, std::nullopt);
}

}  // namespace
