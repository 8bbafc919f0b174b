#include "resources.h"

#include <stdlib.h>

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

PrivateFolder::PrivateFolder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)  // mkdtemp makes it with mode 0700
    throw std::system_error(errno, std::generic_category(), "cannot create a temporary folder");
  path_ = pattern;
}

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
