// The velmo executable as a child process of a test: started with the test's
// own environment plus a few overrides, its standard output and standard error
// sent to files in a private temporary folder, and always stopped and reaped
// when the owning object goes away. The child also dies with the test process
// if that is killed, so no server outlives a test run.
//
// By default the child gets VELMO_PORT=0, so that the system picks a free port
// and the server tells it ("Naslouchá na portu N."), and VELMO_DB (velmo.db in
// the temporary folder, not created), and runs in that folder. No port is
// probed and given up beforehand, so tests side by side never race for one.
//
// The executable is the Linux build, unless VELMO_TEST_WINDOWS_EXE names the
// Windows one: then every velmo started here is that executable, run by Wine
// (the wine64 loader) in the build's Wine prefix.
//
// Not thread-safe: one test thread owns a ServerProcess.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "http_client.h"
#include "temp_dir.h"

// Variables to set (a value) or to remove (std::nullopt) on top of the inherited environment.
using EnvOverrides = std::map<std::string, std::optional<std::string>>;

// How a child ended: an exit code, or the signal that killed it.
struct ExitStatus {
  int code = -1;   // the exit code when the child exited, else -1
  int signal = 0;  // the signal that ended it, else 0

  bool success() const { return signal == 0 && code == 0; }
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

// True when the tests drive the Windows executable under Wine.
bool under_wine();
// The build's Wine prefix, made by the test that sets Wine up.
std::filesystem::path wine_prefix();
// The executable that the tests start by default: the Linux build of velmo, or
// the Windows one under Wine.
std::filesystem::path velmo_executable();
// The signal that stops the server cleanly. Under Wine it is SIGINT, which Wine
// hands to the program as Ctrl+C; other signals end a Windows program there at
// once, as if it were terminated, with nothing cleaned up.
int clean_stop_signal();
// A path as the program shows it: unchanged, or under Wine the Windows path of
// drive Z:, on which Wine shows the Unix root ("Z:\tmp\x" for "/tmp/x").
std::string shown_path(const std::filesystem::path& path);

struct ServerOptions {
  std::vector<std::string> args = {};      // command-line arguments after the program name
  EnvOverrides env = {};                   // applied after the defaults, so they can be replaced
  int port = 0;                            // 0: the port the server tells it got
  std::filesystem::path working_dir = {};  // empty: the temporary folder
  std::filesystem::path executable = velmo_executable();  // another build of velmo, such as the packaged one
};

class ServerProcess {
 public:
  // Starts the server and waits (at most 15 s) until it has told its port, or
  // a given port accepts connections; throws with the captured output when the
  // child ends first or never listens.
  explicit ServerProcess(ServerOptions options = {});
  ~ServerProcess();  // SIGKILL and reap when still running
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  HttpClient client() const { return HttpClient(port_); }
  // The private temporary folder and the database path given in VELMO_DB by default.
  const std::filesystem::path& folder() const { return dir_.path(); }
  std::filesystem::path db_path() const { return folder() / "velmo.db"; }

  // Everything the child has written so far.
  std::string out() const;
  std::string err() const;

  // True while the child has not ended (reaps it when it has).
  bool running();
  // Sends `signal` and waits (at most `timeout`, then SIGKILL) for the end.
  ExitStatus stop(int signal = clean_stop_signal(), std::chrono::milliseconds timeout = std::chrono::seconds(15));
  ExitStatus kill();

 private:
  TempDir dir_;
  int port_;
  pid_t pid_ = -1;
  std::optional<ExitStatus> ended_;
};

// The port in the line "Naslouchá na portu N." of a server's output, once that line is whole.
std::optional<int> listening_port(std::string_view out);

struct RunResult {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;  // the child was killed at the time limit
};
std::ostream& operator<<(std::ostream& out, const RunResult& result);

// Runs velmo to its end in a fresh temporary folder with the same defaults as
// ServerProcess (VELMO_PORT=0, VELMO_DB in the folder) under `env`,
// killing it when it outlives `timeout`.
RunResult run_velmo(const std::vector<std::string>& args, const EnvOverrides& env = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(15),
                    const std::filesystem::path& executable = velmo_executable());
