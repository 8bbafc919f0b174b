// resources: the run mode and the resource folder.
//
// The resource folder holds templates/, static/ and the version file verze.txt.
// In a development run it is the source folder of the checkout; a packaged build
// carries the files inside its executable and unpacks them at start into a private
// temporary folder that lives exactly as long as the Unpacked object owning it.
// The mode is fixed at build time. After start-up everything here is only read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace resources {

// A new folder under the system's temporary folder, readable only by this user
// (mode 0700) and named "{prefix}-{process id}-{letters}" after its process,
// removed with everything in it when the object goes, whatever happened inside
// (errors while removing are ignored). The files named through `file` go by
// name, so the folder goes even when the process has no descriptor left to
// list it with. Throws std::system_error when it cannot be made.
class PrivateFolder {
 public:
  explicit PrivateFolder(std::string_view prefix);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of the file `name` in the folder, remembered for the removal.
  std::filesystem::path file(std::string_view name);

 private:
  std::filesystem::path path_;
  std::vector<std::filesystem::path> files_;
};

// Removes from the temporary folder what killed runs left behind: the folders
// named as a PrivateFolder of `prefix` that belong to this user and whose
// process is gone. Nothing else is touched (a live process's folder, links,
// files, other users' folders), and nothing here throws.
void remove_leftovers(std::string_view prefix);

// What keeps a folder from taking a file, in Czech ("na disku není místo"),
// from the system's error; the system's own words for an error not foreseen.
std::string folder_trouble(const std::error_code& code);
// The variable that names the temporary folder.
#ifdef _WIN32
inline constexpr std::string_view TEMPORARY_VARIABLE = "TMP";
#else
inline constexpr std::string_view TEMPORARY_VARIABLE = "TMPDIR";
#endif

// True in the packaged build, false in a development run.
bool packaged();

// The resource folder. In a packaged build it exists only while an Unpacked lives.
const std::filesystem::path& folder();

// The contents of the file `name` of the resource folder ("verze.txt"), or
// nothing when there is none. A packaged build gives the bytes it carries, so
// this needs no unpacked folder, nor a temporary folder at all.
std::optional<std::string> read(std::string_view name);

// Owns the unpacked resource folder of a packaged build: created (readable only by
// this user, a PrivateFolder of prefix "velmo") when constructed, removed with
// its contents when destroyed. Before unpacking it removes the folders that
// killed runs left behind (remove_leftovers). Throws std::runtime_error
// with a one-line Czech message when unpacking fails. In a development run it
// does nothing. Construct one, on the main thread, before anything reads the
// resource folder.
class Unpacked {
 public:
  Unpacked();
  ~Unpacked();
  Unpacked(const Unpacked&) = delete;
  Unpacked& operator=(const Unpacked&) = delete;

 private:
  std::optional<PrivateFolder> folder_;
};

}  // namespace resources
