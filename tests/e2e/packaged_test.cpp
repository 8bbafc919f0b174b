// The packaged executable carries its resources: copied alone into an empty
// folder it serves its pages, knows its version, keeps its database under the
// data home, and leaves no unpacked folder behind when it stops. Under Wine it
// is the Windows executable, stopped by Ctrl+C.
#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace

#endif
