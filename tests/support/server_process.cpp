/*
 * Runs the velmo executable as a child process for the tests, natively or through the Wine loader
 * when VELMO_TEST_WINDOWS_EXE is set, and collects its exit status and output. _environment builds
 * the child's environment, _spawn forks and execs with output sent to files, and _wait polls
 * waitpid up to a deadline. ServerProcess waits until the server listens and caches the exit
 * status in ended_, so later calls and the destructor never signal or wait on a reaped child;
 * run_velmo runs a one-shot command under a time limit.
 */
#include "server_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// READY_TIMEOUT bounds the constructor's wait for a listening server; POLL_INTERVAL is the sleep
// between checks there and in _wait.
constexpr auto READY_TIMEOUT = std::chrono::seconds(15);
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(10);
// Debian's wine64 package: the loader that runs a 64-bit Windows program.
constexpr const char* WINE = "/usr/lib/wine/wine64";

const char* _windows_executable() {
  // An empty value counts as unset, so setting the variable to "" runs the native build.
  const char* exe = std::getenv("VELMO_TEST_WINDOWS_EXE");
  return exe != nullptr && *exe != '\0' ? exe : nullptr;
}

// What the child wrote to a file; a Windows program writes its line ends as
// CRLF, read here as LF so that the tests compare lines alike everywhere.
std::string _output(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream read;
  read << file.rdbuf();
  std::string text = read.str();
  if (under_wine()) {
    // Compacts in place with a write index: only a CR directly followed by LF is dropped, so
    // "a\r\nb\r" becomes "a\nb\r".
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) text[kept++] = text[i];
    text.resize(kept);
  }
  return text;
}

// The inherited environment with velmo's test defaults and then `env` applied.
std::vector<std::string> _environment(int port, const std::filesystem::path& db,
                                      const EnvOverrides& env) {
  // Later assignments win, so `env` overrides both the defaults and the Wine settings; an override
  // without a value removes the variable, since it is dropped from the inherited list and never
  // added back.
  EnvOverrides all{{"VELMO_PORT", std::to_string(port)}, {"VELMO_DB", db.string()}};
  if (under_wine()) {
    all["WINEPREFIX"] = wine_prefix().string();
    all["WINEDEBUG"] = "-all";  // no diagnostics of Wine's own on standard error
  }
  for (const auto& [name, value] : env) all[name] = value;
  std::vector<std::string> result;
  // An inherited entry whose name is in `all` is skipped so each variable appears once; an entry
  // without '=' uses its whole text as the name.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (!all.contains(std::string(text.substr(0, text.find('='))))) result.emplace_back(text);
  }
  for (const auto& [name, value] : all)
    if (value) result.push_back(name + "=" + *value);
  return result;
}

// The pointers point into `texts`, which must outlive the execve call; the trailing null ends the
// array as execve requires.
std::vector<char*> _pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts `executable` in `folder` with stdin from /dev/null and stdout and stderr into
// `folder_out`/`folder_err`. Everything the child needs is prepared before fork, so the
// child only makes async-signal-safe calls.
pid_t _spawn(const std::filesystem::path& executable, const std::vector<std::string>& args,
             std::vector<std::string> environment,
             const std::filesystem::path& folder, const std::filesystem::path& out,
             const std::filesystem::path& err) {
  // Under Wine argv[0] is the loader and the Windows executable becomes its first argument.
  std::vector<std::string> argv{executable.string()};
  if (under_wine()) argv.insert(argv.begin(), WINE);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argv_pointers = _pointers(argv);
  std::vector<char*> env_pointers = _pointers(environment);
  const std::string folder_text = folder.string(), out_text = out.string(), err_text = err.string();
  // Captured before fork so the child can tell whether its parent already died before
  // PR_SET_PDEATHSIG took effect.
  const pid_t parent = ::getpid();

  pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    // Die with the test process, even when it is killed without running destructors.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died between fork and prctl never triggers the death signal, so the child
    // gives up at once.
    if (::getppid() != parent) ::_exit(126);
    // Blocked signals and ignored dispositions survive execve, so they are reset for the server to
    // see stop signals normally.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    // Exit code 126 marks a failed redirection or chdir; 127 marks a failed execve, whose message
    // lands in the redirected stderr file.
    int in_fd = ::open("/dev/null", O_RDONLY);
    int out_fd = ::open(out_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err_fd = ::open(err_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 ||
        ::dup2(err_fd, 2) < 0 || ::chdir(folder_text.c_str()) != 0)
      ::_exit(126);
    ::execve(argv_pointers[0], argv_pointers.data(), env_pointers.data());
    static const char MESSAGE[] = "test support: cannot execute the velmo executable\n";
    [[maybe_unused]] ssize_t ignored = ::write(2, MESSAGE, sizeof MESSAGE - 1);
    ::_exit(127);
  }
  return pid;
}

ExitStatus _decode(int status) {
  ExitStatus result;
  // For a terminated child only one of the two fields is set; the other keeps its default.
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// The status when the child has ended by `deadline`; absent when it still runs then.
std::optional<ExitStatus> _wait(pid_t pid, Clock::time_point deadline) {
  while (true) {
    int status = 0;
    // WNOHANG makes each check immediate, returning 0 while the child runs; EINTR is retried, any
    // other error throws.
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return _decode(status);
    if (done < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    // The deadline is checked after one waitpid, so a deadline of now still gives the child one
    // check, which running() and the constructor rely on.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
}

ExitStatus _kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  // A deadline of time_point::max never passes, so _wait returns only with a status and the
  // dereference holds.
  return *_wait(pid, Clock::time_point::max());
}

}  // namespace

bool under_wine() { return _windows_executable() != nullptr; }

std::filesystem::path wine_prefix() { return VELMO_WINE_PREFIX; }

std::filesystem::path velmo_executable() {
  return under_wine() ? std::filesystem::path(_windows_executable()) : std::filesystem::path(VELMO_BIN);
}

int clean_stop_signal() { return under_wine() ? SIGINT : SIGTERM; }

std::string shown_path(const std::filesystem::path& path) {
  if (!under_wine()) return path.string();
  // The prefix's drive_c is drive C:, the Unix root drive Z:.
  const auto drive_c = wine_prefix() / "drive_c";
  const auto inside = path.lexically_relative(drive_c);
  std::string text = !inside.empty() && *inside.begin() != ".." ? "C:/" + inside.string() : "Z:" + path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::optional<int> listening_port(std::string_view out) {
  static constexpr std::string_view LINE = "Naslouchá na portu ";
  // Nothing is returned until the line is complete; for "...portu 8080.\n" the text before ".\n"
  // goes to std::stoi, giving 8080, and non-digits there throw.
  const auto at = out.find(LINE);
  if (at == std::string_view::npos) return std::nullopt;
  const auto digits = out.substr(at + LINE.size());
  const auto end = digits.find(".\n");
  if (end == std::string_view::npos) return std::nullopt;  // the line is not whole yet
  return std::stoi(std::string(digits.substr(0, end)));
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  if (status.signal != 0) return out << "killed by signal " << status.signal;
  return out << "exit code " << status.code;
}

std::ostream& operator<<(std::ostream& out, const RunResult& result) {
  out << result.status << (result.timed_out ? " (killed at the time limit)" : "") << "\n--- stdout:\n"
      << result.out << "\n--- stderr:\n"
      << result.err;
  return out;
}

ServerProcess::ServerProcess(ServerOptions options) : port_(options.port) {
  const std::filesystem::path folder =
      options.working_dir.empty() ? dir_.path() : options.working_dir;
  pid_ = _spawn(options.executable, options.args, _environment(port_, db_path(), options.env), folder,
                dir_ / "stdout.txt", dir_ / "stderr.txt");

  // Asked for port 0, the server tells the port the system gave it; a given port is waited for until it accepts.
  const auto ready = [&] {
    // With port 0, port_ stays 0 until the printed line appears and then holds the port the server
    // reported.
    if (options.port != 0) return port_accepts(port_);
    if (const auto told = listening_port(out())) port_ = *told;
    return port_ != 0;
  };
  const auto deadline = Clock::now() + READY_TIMEOUT;
  // Each round also checks, without waiting, whether the child exited, and kills it at the
  // deadline; either ending puts the status, stdout and stderr into the exception message.
  while (!ready()) {
    std::optional<ExitStatus> ended = _wait(pid_, Clock::now());
    if (!ended && Clock::now() >= deadline) ended = kill();
    if (ended) {
      ended_ = ended;
      std::ostringstream message;
      message << "velmo did not start listening on port " << port_ << ": "
              << RunResult{*ended, out(), err(), false};
      throw std::runtime_error(message.str());
    }
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
}

ServerProcess::~ServerProcess() {
  // Only a child not yet reaped is killed; its status is discarded.
  if (!ended_) _kill_and_reap(pid_);
}

std::string ServerProcess::out() const { return _output(dir_ / "stdout.txt"); }

std::string ServerProcess::err() const { return _output(dir_ / "stderr.txt"); }

bool ServerProcess::running() {
  // A zero-length wait, so this never blocks and records the status once the child has ended.
  if (!ended_) ended_ = _wait(pid_, Clock::now());
  return !ended_;
}

ExitStatus ServerProcess::stop(int signal, std::chrono::milliseconds timeout) {
  // Sends `signal`, waits up to `timeout`, then falls back to SIGKILL; once ended, further calls
  // return the cached status without signalling.
  if (!ended_) {
    ::kill(pid_, signal);
    ended_ = _wait(pid_, Clock::now() + timeout);
    if (!ended_) ended_ = _kill_and_reap(pid_);
  }
  return *ended_;
}

ExitStatus ServerProcess::kill() {
  if (!ended_) ended_ = _kill_and_reap(pid_);
  return *ended_;
}

RunResult run_velmo(const std::vector<std::string>& args, const EnvOverrides& env,
                    std::chrono::milliseconds timeout, const std::filesystem::path& executable) {
  TempDir dir;
  // The child runs in the fresh TempDir, gets its velmo.db as VELMO_DB and port 0 as VELMO_PORT,
  // and writes its output there.
  pid_t pid = _spawn(executable, args, _environment(0, dir / "velmo.db", env), dir.path(),
                     dir / "stdout.txt", dir / "stderr.txt");
  RunResult result;
  std::optional<ExitStatus> ended = _wait(pid, Clock::now() + timeout);
  // On timeout the child is killed and reaped, and timed_out marks the result so a cut-off run is
  // told apart from a normal exit.
  result.timed_out = !ended;
  result.status = ended ? *ended : _kill_and_reap(pid);
  // The files are read only after the child is reaped, so they hold all the output it wrote.
  result.out = _output(dir / "stdout.txt");
  result.err = _output(dir / "stderr.txt");
  return result;
}
