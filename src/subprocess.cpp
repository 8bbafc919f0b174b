#include "subprocess.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

extern char** environ;
#endif

namespace subprocess {

#ifdef _WIN32

namespace {

// A kernel handle, closed when dropped.
class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  void reset() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

// A started child; terminated and waited for if it is still running when dropped.
class Child {
 public:
  explicit Child(HANDLE process) : process_(process) {}
  ~Child() {
    if (!ended_) {
      ::TerminateProcess(process_.get(), 1);
      ::WaitForSingleObject(process_.get(), INFINITE);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The exit code once the child has ended within `wait`; nothing while it runs.
  std::optional<DWORD> wait(std::chrono::milliseconds wait) {
    if (::WaitForSingleObject(process_.get(), static_cast<DWORD>(std::max<long long>(wait.count(), 0))) !=
        WAIT_OBJECT_0)
      return std::nullopt;
    ended_ = true;
    DWORD code = 1;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
  }

 private:
  Handle process_;
  bool ended_ = false;
};

// The attribute that names the handles a child inherits, deleted when dropped;
// valid() is false when it could not be made.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!::InitializeProcThreadAttributeList(get(), 1, 0, &size)) return;
    initialised_ = true;
    valid_ = ::UpdateProcThreadAttribute(get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         handles_.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~InheritedHandles() {
    if (initialised_) ::DeleteProcThreadAttributeList(get());
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  bool valid() const { return valid_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  bool initialised_ = false;
  bool valid_ = false;
};

std::wstring _wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

// One argument written so that the C runtime of the child reads it back unchanged:
// quoted when it is empty or holds a blank or a quote, backslashes doubled where a
// quote follows them.
std::wstring _quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

std::optional<std::string> run(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                               std::chrono::milliseconds limit) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE ends[2] = {nullptr, nullptr};
  if (!::CreatePipe(&ends[0], &ends[1], &inheritable, 0)) return std::nullopt;
  Handle read_end(ends[0]);
  Handle write_end(ends[1]);
  Handle null(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                            OPEN_EXISTING, 0, nullptr));
  if (null.get() == nullptr) return std::nullopt;

  std::wstring command_line;
  for (const auto& argument : argv) command_line += (command_line.empty() ? L"" : L" ") + _quoted(_wide(argument));

  // Only these two handles reach the child, also while another thread starts one.
  InheritedHandles inherited({write_end.get(), null.get()});
  if (!inherited.valid()) return std::nullopt;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null.get();
  startup.StartupInfo.hStdOutput = write_end.get();
  startup.StartupInfo.hStdError = null.get();
  startup.lpAttributeList = inherited.get();
  PROCESS_INFORMATION started{};
  // Without a search path of its own, CreateProcessW looks for argv[0] (adding .exe)
  // beside this program, in the system folders and along PATH.
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &started))
    return std::nullopt;
  Handle thread(started.hThread);
  Child child(started.hProcess);
  write_end.reset();  // so the pipe reports its end when the child exits

  // Anonymous pipes cannot wait with a time limit, so the pipe is polled.
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &available, nullptr)) break;  // ended and drained
    if (available == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;  // the child is ended on the way out
      ::Sleep(1);
      continue;
    }
    char buffer[4096];
    DWORD count = 0;
    if (!::ReadFile(read_end.get(), buffer, std::min<DWORD>(available, sizeof buffer), &count, nullptr)) break;
    out.append(buffer, count);
  }
  // The output is complete; the child may still be on its way out.
  const auto code = child.wait(
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  if (!code || *code != 0) return std::nullopt;
  return out;
}

#else

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A started child; killed and reaped if it is still running when dropped.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The raw wait status once the child has exited; nothing while it runs.
  std::optional<int> try_wait() {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    pid_ = -1;
    return status;
  }

  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

// A child starts with no signal blocked: the server's worker threads, which
// start children too, block the stop signals for the main thread to take.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

std::optional<std::string> run(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                               std::chrono::milliseconds limit) {
  // The pipe's ends must reach no child but this one, and never stay open in a
  // child that another thread starts meanwhile: that child would hold the pipe
  // open past our child's end. pipe2 would mark them close-on-exec at once but is
  // Linux-only; pipe and fcntl leave a moment between, so pipes are made and
  // children started one at a time.
  static std::mutex spawning;
  std::unique_lock lock(spawning);
  int ends[2];
  if (::pipe(ends) != 0) return std::nullopt;
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);
  if (::fcntl(ends[0], F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(ends[1], F_SETFD, FD_CLOEXEC) != 0) return std::nullopt;

  SpawnActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str());

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const SpawnAttributes attributes;
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], actions.get(), attributes.get(), args.data(), environ) != 0) return std::nullopt;
  lock.unlock();
  Child child(pid);
  write_end.reset();  // so the pipe reports its end when the child exits

  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;  // the child is killed on the way out
    pollfd p{read_end.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  // The output is complete; the child may still be on its way out.
  std::optional<int> status;
  while (!(status = child.try_wait())) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    ::usleep(1000);
  }
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return out;
}

#endif

}  // namespace subprocess
