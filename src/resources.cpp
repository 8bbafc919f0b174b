#include "resources.h"

#ifdef _WIN32
#include <windows.h>

#include <random>
#else
#include <stdlib.h>
#include <unistd.h>  // mkdtemp on older macOS
#endif

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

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

#ifdef VELMO_PACKAGED
void _unpack(const std::filesystem::path& root) {
  for (std::size_t i = 0; i < EMBEDDED_COUNT; ++i) {
    const auto path = root / EMBEDDED[i].name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(EMBEDDED[i].data), static_cast<std::streamsize>(EMBEDDED[i].size));
    if (!out) throw std::runtime_error("cannot unpack " + path.string());
  }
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
    const auto path = std::filesystem::path(temporary) / (std::string(prefix) + "-" + std::to_string(random()));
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
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).native();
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

#ifdef VELMO_PACKAGED
Unpacked::Unpacked() : folder_(std::in_place, "velmo") {
  _unpack(folder_->path());  // a failure leaves nothing: the folder goes with this object
  _folder() = folder_->path();
}

Unpacked::~Unpacked() = default;
#else
Unpacked::Unpacked() = default;
Unpacked::~Unpacked() = default;
#endif

}  // namespace resources
