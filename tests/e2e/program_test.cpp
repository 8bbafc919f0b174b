// The program as a whole: the version flag, the listening port from the
// environment, the start-up announcement on a redirected standard output, and
// how the server ends (on a signal, or when its port is taken).
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "game_steps.h"
#include "http_client.h"
#include "server_process.h"
#include "temp_dir.h"

namespace {

using Args = std::vector<std::string>;

std::vector<std::string> _lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The announcement's last line, which the line that tells the port of port 0 follows.
const std::string& _database_line(const std::vector<std::string>& lines) { return lines[lines.size() - 2]; }

// The one line that the version flag prints, checked for its shape.
std::string _version_line(const Args& args) {
  RunResult run = run_velmo(args);
  EXPECT_TRUE(run.status.success()) << run;
  EXPECT_TRUE(run.out.starts_with("velmo ")) << run;
  EXPECT_GT(run.out.size(), std::string("velmo \n").size()) << run;
  EXPECT_TRUE(run.out.ends_with("\n")) << run;
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "more than one line:\n" << run;
  return run.out.substr(0, run.out.find('\n'));
}

const EnvOverrides FORCED_HOST{{"VELMO_HOST", "127.0.0.1"}};

TEST(VersionFlag, PrintsOneLineAndExitsWhereverItStands) {
  const std::string expected = _version_line({"--version"});
  for (const Args& args : {Args{"-V"}, Args{"serve", "-V"}, Args{"--version", "x", "--port=1"},
                           Args{"a", "--version", "b"}, Args{"-v", "--Version", "-V"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(_version_line(args), expected);
  }
}

TEST(VersionFlag, LookalikesAreIgnoredAndTheServerStarts) {
  for (const Args& args : {Args{"-v"}, Args{"--Version"}, Args{"--versions", "-VV", "version"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ServerProcess server({.args = args, .env = FORCED_HOST});
    EXPECT_GT(server.client().get("/").status, 0);
    EXPECT_TRUE(server.out().starts_with("velmo ")) << server.out();
    EXPECT_TRUE(server.stop().success()) << server.err();
  }
}

TEST(Port, UnusableValueStopsTheStartWithNothingOnStandardOutput) {
  for (std::string value : {"abc", "", "12 34", "12.5", " ", "--9103", "+-9104"}) {
    for (const Args& args : {Args{}, Args{"-V"}, Args{"--version"}}) {
      SCOPED_TRACE("VELMO_PORT='" + value + "' " + ::testing::PrintToString(args));
      RunResult run = run_velmo(args, {{"VELMO_PORT", value}, {"VELMO_HOST", "127.0.0.1"}});
      EXPECT_FALSE(run.timed_out) << run;
      EXPECT_EQ(run.status.signal, 0) << run;
      EXPECT_NE(run.status.code, 0) << run;
      EXPECT_EQ(run.out, "") << run;
      EXPECT_NE(run.err, "") << run;
    }
  }
}

// Port 0 is a free port the system picks (the server then tells it); white space around it counts for nothing.
TEST(Port, SurroundingWhiteSpaceIsIgnored) {
  for (std::string value : {" 0 ", "\t0\n", "  0"}) {
    SCOPED_TRACE("VELMO_PORT='" + value + "'");
    ServerProcess server({.env = {{"VELMO_PORT", value}, {"VELMO_HOST", "127.0.0.1"}}});
    EXPECT_GT(server.client().get("/").status, 0);
    EXPECT_TRUE(server.stop().success()) << server.err();
  }
}

TEST(Port, TakenPortEndsTheProgramWithAnError) {
  LoopbackListener taken;
  RunResult run = run_velmo({}, {{"VELMO_PORT", std::to_string(taken.port())},
                                 {"VELMO_HOST", "127.0.0.1"}});
  EXPECT_FALSE(run.timed_out) << run;
  EXPECT_EQ(run.status.signal, 0) << run;
  EXPECT_NE(run.status.code, 0) << run;
  EXPECT_NE(run.err, "") << run;
  // The announcement comes before the server tries to listen.
  EXPECT_TRUE(run.out.starts_with("velmo ")) << run;
}

// No range check before listening: a port the listener refuses is announced as
// given, never narrowed to another port, and then ends the program.
TEST(Port, OutOfRangeIsAnnouncedAsGivenAndThenRefused) {
  for (std::string value : {"4294976396", "65536", "-1"}) {
    SCOPED_TRACE("VELMO_PORT=" + value);
    RunResult run = run_velmo({}, {{"VELMO_PORT", value}, {"VELMO_HOST", "127.0.0.1"}});
    EXPECT_FALSE(run.timed_out) << run;
    EXPECT_EQ(run.status.signal, 0) << run;
    EXPECT_NE(run.status.code, 0) << run;
    EXPECT_NE(run.out.find("Tabule na notebook: http://127.0.0.1:" + value + "/board\n"), std::string::npos) << run;
    EXPECT_NE(run.err.find(value), std::string::npos) << run;
  }
}

// A server started in the background with its output sent to a file must show
// where it listens at once, not when a block buffer fills or the program ends.
TEST(Announcement, IsInTheRedirectedOutputWhileTheServerRuns) {
  const std::string version = _version_line({"-V"});
  ServerProcess server({.env = FORCED_HOST});
  ASSERT_TRUE(server.running());
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  std::string address = url;
  address.resize(30, ' ');
  const std::vector<std::string> expected{
      version,
      "",
      "Počitadlo je dostupné na:",
      " → " + address + " místní síť",
      "",
      "Tabule na notebook: " + url + "/board",
      "",
      "Databáze: " + shown_path(std::filesystem::weakly_canonical(server.db_path())),
      "Naslouchá na portu " + std::to_string(server.port()) + ".",  // asked for port 0, it tells which it got
  };
  EXPECT_EQ(_lines(server.out()), expected);
  EXPECT_TRUE(server.out().ends_with("\n"));
  EXPECT_TRUE(server.running());
  EXPECT_FALSE(std::filesystem::exists(server.db_path())) << "the database is opened by the first request";
}

TEST(Announcement, RelativeDatabasePathIsShownAbsolute) {
  ServerProcess server({.env = {{"VELMO_DB", "scores.db"}, {"VELMO_HOST", "127.0.0.1"}}});
  const std::vector<std::string> lines = _lines(server.out());
  ASSERT_GE(lines.size(), 2u) << server.out();
  EXPECT_EQ(_database_line(lines),
            "Databáze: " + shown_path(std::filesystem::canonical(server.folder()) / "scores.db"));
}

// A database path that cannot be followed (here a link loop) is shown as given,
// made absolute; the server starts, and the requests that need the file fail.
TEST(Announcement, UnresolvableDatabasePathIsShownAndTheServerStarts) {
  TempDir folder;
  std::filesystem::create_symlink("b", folder / "a");
  std::filesystem::create_symlink("a", folder / "b");
  const std::filesystem::path db = folder / "a" / "velmo.db";
  ServerProcess server({.env = {{"VELMO_DB", db.string()}, {"VELMO_HOST", "127.0.0.1"}}});
  const std::vector<std::string> lines = _lines(server.out());
  ASSERT_GE(lines.size(), 2u) << server.out();
  EXPECT_EQ(_database_line(lines), "Databáze: " + shown_path(db));
  EXPECT_TRUE(server.out().ends_with("\n"));
  EXPECT_EQ(server.client().get("/static/style.css").status, 200);
  EXPECT_EQ(server.client().get("/").status, 500);
  EXPECT_TRUE(server.running());
}

// Czech folder names are common (a user's own folders are named after them):
// the path is shown, and the file made, where the letters say.
TEST(Announcement, DatabasePathBeyondAsciiIsShownAndUsedAsItIs) {
  TempDir dir;
  const std::filesystem::path db = dir / "Jiří Šťastný" / "velmo.db";
  ServerProcess server({.env = {{"VELMO_DB", db.string()}, {"VELMO_HOST", "127.0.0.1"}}});
  const std::vector<std::string> lines = _lines(server.out());
  ASSERT_GE(lines.size(), 2u) << server.out();
  EXPECT_EQ(_database_line(lines), "Databáze: " + shown_path(std::filesystem::weakly_canonical(db)));
  EXPECT_EQ(server.client().get("/").status, 200);
  EXPECT_TRUE(std::filesystem::exists(db));
}

TEST(Stopping, SignalEndsTheServerCleanly) {
  // Under Wine only Ctrl+C stops a Windows program cleanly (see clean_stop_signal).
  const std::vector<int> signals = under_wine() ? std::vector<int>{SIGINT} : std::vector<int>{SIGTERM, SIGINT};
  for (int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    ServerProcess server({.env = FORCED_HOST});
    EXPECT_GT(server.client().get("/").status, 0);
    ExitStatus status = server.stop(signal);
    // Ended, its port is free: the system may give it at once to the server of
    // a test beside this one, so whether it accepts connections proves nothing.
    EXPECT_TRUE(status.success()) << status << "\n" << server.err();
  }
}

// Pages read and turns stored, then a clean stop: the folder holds the database
// as one complete file, with no journal or log beside it, so a copy of that one
// file is the whole of it.
TEST(Stopping, CleanStopLeavesTheDatabaseAsOneFile) {
  ServerProcess server({.env = FORCED_HOST});
  const HttpClient http = server.client();
  const std::string entry = start_game(http, {"Eva", "Adam"});
  const std::int64_t game = game_id_of(entry);
  ASSERT_NO_FATAL_FAILURE(post_turns(http, entry, {50, 0, 70}));
  for (const std::string& page : {entry, "/board/" + std::to_string(game) + "/panel", std::string("/stats")})
    ASSERT_EQ(http.get(page).status, 200) << page;
  ASSERT_TRUE(server.stop().success()) << server.err();

  std::vector<std::string> beside;
  for (const auto& file : std::filesystem::directory_iterator(server.folder())) {
    const std::string name = file.path().filename().string();
    if (name.starts_with("velmo.db") && name != "velmo.db") beside.push_back(name);
  }
  EXPECT_TRUE(beside.empty()) << beside.front();
  const std::filesystem::path copy = server.folder() / "copy.db";
  std::filesystem::copy_file(server.db_path(), copy);
  SQLite::Database db(copy.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
  EXPECT_EQ(stored_turns(db, game).size(), 3u);
}

// A stop signal that the server was started with ignored (nohup, a background
// job of a script) stays ignored; started plainly, SIGHUP stops it.
TEST(Stopping, SignalIgnoredAtStartStaysIgnored) {
  if (under_wine())
    GTEST_SKIP() << "not for Windows: a signal ignored at start is a POSIX disposition that a shell hands on; "
                    "a Windows program is stopped by console events, and the shell here would run the Linux build";
  const struct {
    std::string start;  // the shell's words before it runs velmo in its place
    int signal;
    bool stops;
  } cases[] = {
      {"exec", SIGHUP, true},
      {"exec nohup", SIGHUP, false},
      {"trap '' INT; exec", SIGINT, false},
      {"trap '' HUP INT; exec", SIGTERM, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start + " velmo, then " + strsignal(c.signal));
    ServerProcess server({.args = {"-c", c.start + " \"$0\"", VELMO_BIN}, .env = FORCED_HOST, .executable = "/bin/sh"});
    if (c.stops) {
      const ExitStatus status = server.stop(c.signal);
      EXPECT_TRUE(status.success()) << status << "\n" << server.err();
      continue;
    }
    ASSERT_EQ(::kill(server.pid(), c.signal), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a server that takes it is gone by now
    EXPECT_EQ(server.client().get("/static/style.css").status, 200);
    EXPECT_TRUE(server.running());
    const ExitStatus status = server.stop(SIGTERM);
    EXPECT_TRUE(status.success()) << status << "\n" << server.err();
  }
}

}  // namespace
