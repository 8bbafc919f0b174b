#include "resources.h"

#ifdef _WIN32
#include <windows.h>

#include <random>
#else
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>  // mkdtemp on older macOS
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "text.h"

#ifdef VELMO_PACKAGED
#include "resources_embedded.h"
#endif

namespace resources {

namespace {

std::filesystem::path& _folder() {
#ifdef VELMO_PACKAGED
  static std::filesystem::path folder;  // set by Unpacked on the main thread
#else
  static std::filesystem::path folder = VELMO_RESOURCE_DIR;
#endif
  return folder;
}

std::uint64_t _this_process() {
#ifdef _WIN32
  return ::GetCurrentProcessId();
#else
  return static_cast<std::uint64_t>(::getpid());
#endif
}

// False only when the system says that no process has this id.
bool _running(std::uint64_t id) {
#ifdef _WIN32
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
#else
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
#endif
}

// A folder of this user's own, not a link to one. (The temporary folder of a
// Windows user lies in the user's profile, where everything is the user's.)
bool _own_folder(const std::filesystem::path& path) {
#ifdef _WIN32
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::directory;
#else
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
#endif
}

// The process that made a folder named "{prefix}-{process id}-{letters}"
// ("velmo-4711-Xa9b3c"), or nothing for any other name.
std::optional<std::uint64_t> _made_by(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.substr(prefix.size()).starts_with('-')) return std::nullopt;
  name.remove_prefix(prefix.size() + 1);
  const auto dash = std::min(name.find('-'), name.size());
  const auto letters = name.substr(std::min(dash + 1, name.size()));
  if (letters.empty() ||
      !std::all_of(letters.begin(), letters.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + dash, id);
  if (error != std::errc{} || end != name.data() + dash || id == 0) return std::nullopt;
  return id;
}

#ifdef VELMO_PACKAGED
constexpr std::string_view UNPACKED = "velmo";  // unpacked folders are "velmo-{process id}-{letters}"

void _unpack(const std::filesystem::path& root) {
  for (std::size_t i = 0; i < EMBEDDED_COUNT; ++i) {
    const auto path = root / EMBEDDED[i].name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(EMBEDDED[i].data), static_cast<std::streamsize>(EMBEDDED[i].size));
    out.close();  // a small file is only written here, and a full disk shows only then
    if (!out)
      throw std::filesystem::filesystem_error("cannot unpack", path, std::error_code(errno, std::generic_category()));
  }
}

std::runtime_error _unpacking_failed(const std::error_code& code, const std::filesystem::path& where) {
  return std::runtime_error("soubory programu nelze rozbalit do dočasné složky: " + folder_trouble(code) +
                            (where.empty() ? "" : " (" + text::from_path(where) + ")") + "; nastav " +
                            std::string(TEMPORARY_VARIABLE) + " na složku, do které lze zapisovat");
}
#endif

}  // namespace

bool packaged() {
#ifdef VELMO_PACKAGED
  return true;
#else
  return false;
#endif
}

const std::filesystem::path& folder() { return _folder(); }

std::string folder_trouble(const std::error_code& code) {
  if (code == std::errc::no_such_file_or_directory) return "složka neexistuje";
  if (code == std::errc::not_a_directory) return "není to složka";
  if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
    return "do složky nelze zapisovat";
  if (code == std::errc::read_only_file_system) return "složka je jen pro čtení";
  if (code == std::errc::no_space_on_device) return "na disku není místo";
  if (code == std::errc::file_too_large) return "soubor by byl větší, než systém dovolí";
  return code.message();
}

#ifdef _WIN32
// The user's temporary folder lies in the user's profile, whose access rules a
// new folder inherits: it is this user's alone. CreateDirectoryW refuses a name
// that exists, so two starts can never share a folder.
PrivateFolder::PrivateFolder(std::string_view prefix) {
  wchar_t temporary[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temporary);
  if (length == 0 || length > MAX_PATH)
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "cannot find the temporary folder");
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto path = std::filesystem::path(temporary) /
                      (std::string(prefix) + "-" + std::to_string(_this_process()) + "-" + std::to_string(random()));
    if (::CreateDirectoryW(path.c_str(), nullptr)) {
      path_ = path;
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "cannot create a temporary folder");
}
#else
PrivateFolder::PrivateFolder(std::string_view prefix) {
  // The folder's path as bytes, as the system takes it; mkdtemp makes it with mode 0700.
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "-" + std::to_string(_this_process()) + "-XXXXXX"))
          .native();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "cannot create a temporary folder");
  path_ = pattern;
}
#endif

std::filesystem::path PrivateFolder::file(std::string_view name) {
  files_.push_back(path_ / name);
  return files_.back();
}

PrivateFolder::~PrivateFolder() {
  std::error_code ignored;
  // Removing by name takes no descriptor; listing the folder does, and when
  // none is left remove_all fails while the emptied folder still goes by name.
  for (const auto& file : files_) std::filesystem::remove(file, ignored);
  std::filesystem::remove_all(path_, ignored);
  std::filesystem::remove(path_, ignored);
}

void remove_leftovers(std::string_view prefix) {
  std::error_code error;
  const auto temporary = std::filesystem::temp_directory_path(error);
  for (auto entry = std::filesystem::directory_iterator(temporary, error);
       !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const auto id = _made_by(text::from_path(entry->path().filename()), prefix);
    if (!id || *id == _this_process() || !_own_folder(entry->path()) || _running(*id)) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry->path(), ignored);
  }
}

std::optional<std::string> read(std::string_view name) {
#ifdef VELMO_PACKAGED
  for (std::size_t i = 0; i < EMBEDDED_COUNT; ++i)
    if (EMBEDDED[i].name == name) return std::string(reinterpret_cast<const char*>(EMBEDDED[i].data), EMBEDDED[i].size);
  return std::nullopt;
#else
  return text::read_file(folder() / name);
#endif
}

#ifdef VELMO_PACKAGED
Unpacked::Unpacked() {
  // A failure leaves nothing behind: the folder goes with folder_.
  try {
    folder_.emplace(UNPACKED);
    remove_leftovers(UNPACKED);
    _unpack(folder_->path());
  } catch (const std::filesystem::filesystem_error& e) {
    throw _unpacking_failed(e.code(), e.path1());
  } catch (const std::system_error& e) {
    throw _unpacking_failed(e.code(), {});
  }
  _folder() = folder_->path();
}

Unpacked::~Unpacked() = default;
#else
Unpacked::Unpacked() = default;
Unpacked::~Unpacked() = default;
#endif

}  // namespace resources
