#include "server_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto READY_TIMEOUT = std::chrono::seconds(15);
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(10);

std::string _read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The inherited environment with velmo's test defaults and then `env` applied.
std::vector<std::string> _environment(int port, const std::filesystem::path& db,
                                      const EnvOverrides& env) {
  EnvOverrides all{{"VELMO_PORT", std::to_string(port)}, {"VELMO_DB", db.string()}};
  for (const auto& [name, value] : env) all[name] = value;
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (!all.contains(std::string(text.substr(0, text.find('='))))) result.emplace_back(text);
  }
  for (const auto& [name, value] : all)
    if (value) result.push_back(name + "=" + *value);
  return result;
}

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
  std::vector<std::string> argv{executable.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argv_pointers = _pointers(argv);
  std::vector<char*> env_pointers = _pointers(environment);
  const std::string folder_text = folder.string(), out_text = out.string(), err_text = err.string();
  const pid_t parent = ::getpid();

  pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    // Die with the test process, even when it is killed without running destructors.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(126);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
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
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// The status when the child has ended by `deadline`; absent when it still runs then.
std::optional<ExitStatus> _wait(pid_t pid, Clock::time_point deadline) {
  while (true) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return _decode(status);
    if (done < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
}

ExitStatus _kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  return *_wait(pid, Clock::time_point::max());
}

}  // namespace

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

ServerProcess::ServerProcess(ServerOptions options)
    : port_(options.port != 0 ? options.port : free_port()) {
  const std::filesystem::path folder =
      options.working_dir.empty() ? dir_.path() : options.working_dir;
  pid_ = _spawn(options.executable, options.args, _environment(port_, db_path(), options.env), folder,
                dir_ / "stdout.txt", dir_ / "stderr.txt");

  const auto deadline = Clock::now() + READY_TIMEOUT;
  while (!port_accepts(port_)) {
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
  if (!ended_) _kill_and_reap(pid_);
}

std::string ServerProcess::out() const { return _read(dir_ / "stdout.txt"); }

std::string ServerProcess::err() const { return _read(dir_ / "stderr.txt"); }

bool ServerProcess::running() {
  if (!ended_) ended_ = _wait(pid_, Clock::now());
  return !ended_;
}

ExitStatus ServerProcess::stop(int signal, std::chrono::milliseconds timeout) {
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
  pid_t pid = _spawn(executable, args, _environment(free_port(), dir / "velmo.db", env), dir.path(),
                     dir / "stdout.txt", dir / "stderr.txt");
  RunResult result;
  std::optional<ExitStatus> ended = _wait(pid, Clock::now() + timeout);
  result.timed_out = !ended;
  result.status = ended ? *ended : _kill_and_reap(pid);
  result.out = _read(dir / "stdout.txt");
  result.err = _read(dir / "stderr.txt");
  return result;
}
