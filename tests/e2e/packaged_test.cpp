// The packaged executable carries its resources: copied alone into an empty
// folder it serves its pages, knows its version (even where no temporary folder
// can be made), keeps its database under the data home, leaves no unpacked
// folder behind when it stops, and removes those that killed runs left. Under
// Wine it is the Windows executable, stopped by Ctrl+C.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_folders.h"
#include "server_process.h"
#include "temp_dir.h"

#ifdef VELMO_PACKAGED_BIN

namespace {

namespace fs = std::filesystem;

class Packaged : public ::testing::Test {
 protected:
  Packaged() {
    const fs::path built = under_wine() ? velmo_executable() : fs::path(VELMO_PACKAGED_BIN);
    fs::create_directories(home_ / "bin");
    fs::copy_file(built, executable());
  }

  // Everything the program may touch lies in folders of this test; VELMO_DB
  // unset so that the packaged default applies.
  EnvOverrides env() const {
    EnvOverrides env = folders_.env();
    env["VELMO_DB"] = std::nullopt;
    env["VELMO_HOST"] = "192.0.2.9";
    return env;
  }

  fs::path executable() const { return home_ / "bin" / (under_wine() ? "velmo.exe" : "velmo"); }
  bool unpacked_folder_left() const { return !folders_.new_in_temp().empty(); }

  TempDir home_;
  ProgramFolders folders_;
};

TEST_F(Packaged, KnowsItsVersionWithoutTheSources) {
  const RunResult run = run_velmo({"-V"}, env(), std::chrono::seconds(15), executable());
  ASSERT_TRUE(run.status.success()) << run;
  EXPECT_TRUE(run.out.starts_with("velmo ")) << run;
  EXPECT_NE(run.out, "velmo neznámá\n") << "the version file was not found";
  EXPECT_FALSE(unpacked_folder_left());
}

TEST_F(Packaged, ServesFromAnEmptyFolderAndCleansUpWhenStopped) {
  ServerProcess server({.env = env(), .working_dir = home_.path(), .executable = executable()});
  EXPECT_TRUE(unpacked_folder_left()) << "the resources are unpacked while it runs";

  auto client = server.client();
  const auto start = client.get("/");
  EXPECT_EQ(start.status, 200) << start.describe();
  EXPECT_NE(start.body.find("Začít hru"), std::string::npos);
  const auto style = client.get("/static/style.css");
  EXPECT_EQ(style.status, 200) << style.describe();

  const fs::path db = folders_.data_home() / "velmo" / "velmo.db";
  EXPECT_TRUE(fs::exists(db));
  EXPECT_NE(server.out().find("Databáze: " + shown_path(db) + "\n"), std::string::npos) << server.out();

  const ExitStatus stopped = server.stop();
  EXPECT_TRUE(stopped.success()) << stopped;
  EXPECT_FALSE(unpacked_folder_left());
}

// Where no temporary folder can be made, the version flag still answers, and a
// start says so in one Czech line and ends before announcing anything.
TEST_F(Packaged, WithoutAUsableTemporaryFolderOnlyTheVersionAnswers) {
  if (under_wine()) GTEST_SKIP() << "under Wine the temporary folder is the prefix's, whatever TMPDIR says";
  const fs::path file = folders_.temp() / "a-file";
  std::ofstream(file) << "not a folder";
  const struct {
    std::string what;
    fs::path folder;
  } cases[] = {
      {"a missing folder", folders_.temp() / "missing"},
      {"a file", file},
      {"a folder no one may write to, root included", "/sys"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnvOverrides without = env();
    without["TMPDIR"] = c.folder.string();
    const RunResult version = run_velmo({"-V"}, without, std::chrono::seconds(15), executable());
    EXPECT_TRUE(version.status.success()) << version;
    EXPECT_TRUE(version.out.starts_with("velmo ")) << version;
    EXPECT_NE(version.out, "velmo neznámá\n") << version;

    const RunResult start = run_velmo({}, without, std::chrono::seconds(15), executable());
    EXPECT_FALSE(start.timed_out) << start;
    EXPECT_EQ(start.status.signal, 0) << start;
    EXPECT_NE(start.status.code, 0) << start;
    EXPECT_EQ(start.out, "") << start;
    EXPECT_TRUE(start.err.starts_with("velmo: soubory programu nelze rozbalit do dočasné složky: ")) << start;
    EXPECT_TRUE(start.err.ends_with("\n")) << start;
    EXPECT_EQ(start.err.find('\n'), start.err.size() - 1) << "more than one line:\n" << start;
  }
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(folders_.temp() / "missing"));
}

// A run that was killed leaves its unpacked folder behind; the next start
// removes it, and only what killed runs of this program left: the folder of a
// live process, other programs' folders, links, files and another user's
// folders stay.
TEST_F(Packaged, AStartRemovesWhatKilledRunsLeftUnpacked) {
  {
    ServerProcess killed({.env = env(), .working_dir = home_.path(), .executable = executable()});
    killed.kill();
  }
  const std::vector<fs::path> killed_left = folders_.new_in_temp();
  ASSERT_EQ(killed_left.size(), 1u) << "SIGKILL leaves the unpacked folder";
  if (under_wine()) {
    // Process ids of this test mean nothing to the Windows program: the one
    // real leftover is the case.
    ServerProcess server({.env = env(), .working_dir = home_.path(), .executable = executable()});
    EXPECT_FALSE(fs::exists(killed_left.front()));
    EXPECT_TRUE(server.stop().success());
    return;
  }

  std::ifstream max_file("/proc/sys/kernel/pid_max");
  long pid_max = 0;
  ASSERT_TRUE(max_file >> pid_max);
  const std::string gone_pid = std::to_string(pid_max);  // process ids stay below it
  const fs::path gone = folders_.temp() / ("velmo-" + gone_pid + "-Ab12Cd");
  fs::create_directories(gone / "templates");

  TempDir elsewhere;
  const std::vector<fs::path> kept_folders = {
      folders_.temp() / ("velmo-" + std::to_string(::getpid()) + "-Ab12Cd"),  // a live process
      folders_.temp() / "velmo-export-Ab12Cd",
      folders_.temp() / ("velmox-" + gone_pid + "-Ab12Cd"),
      folders_.temp() / ("velmo-" + gone_pid + "-Ab12Cd-x"),
      folders_.temp() / ("velmo-" + gone_pid + "-Oo12Cd"),  // another user's, below
  };
  for (const auto& folder : kept_folders) fs::create_directories(folder);
  ASSERT_EQ(::chown(kept_folders.back().c_str(), 65534, 65534), 0);
  const fs::path link = folders_.temp() / ("velmo-" + gone_pid + "-Li12Cd");
  fs::create_directory_symlink(elsewhere.path(), link);
  const fs::path file = folders_.temp() / ("velmo-" + gone_pid + "-Fi12Cd");
  std::ofstream(file) << "a file";

  ServerProcess server({.env = env(), .working_dir = home_.path(), .executable = executable()});
  EXPECT_FALSE(fs::exists(killed_left.front()));
  EXPECT_FALSE(fs::exists(gone));
  for (const auto& folder : kept_folders) EXPECT_TRUE(fs::is_directory(folder)) << folder;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_directory(elsewhere.path()));
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_TRUE(server.stop().success());
}

}  // namespace

#endif
