/*
 * Gives a started velmo its temporary and data folders and tracks what appears in the temporary
 * one. Natively both folders lie inside the object's own TempDir and are handed over through
 * env(); under Wine they are the Wine prefix user's folders, so env() is empty and velmo's folder
 * in the data home is cleared. The constructor snapshots the temporary folder, and new_in_temp()
 * compares against that snapshot until remember_temp() replaces it.
 */
#include "program_folders.h"

#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Wine names the Windows user after the Unix one.
fs::path _wine_profile() {
  const passwd* user = ::getpwuid(::getuid());
  // A uid with no passwd entry gives an empty last component, so the path ends at the users folder
  // itself.
  return wine_prefix() / "drive_c" / "users" / (user != nullptr ? user->pw_name : "");
}

std::set<fs::path> _entries(const fs::path& folder) {
  std::set<fs::path> entries;
  // With the error_code overload, a folder that cannot be listed, such as one not yet made, yields
  // an empty set instead of throwing.
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(folder, missing)) entries.insert(entry.path());
  return entries;
}

}  // namespace

ProgramFolders::ProgramFolders() {
  if (under_wine()) {
    temp_ = _wine_profile() / "Temp";
    data_home_ = _wine_profile() / "AppData" / "Local";
    fs::remove_all(data_home_ / "velmo");
  } else {
    temp_ = own_ / "tmp";
    data_home_ = own_ / "data";
    fs::create_directories(temp_);
  }
  remember_temp();
}

ProgramFolders::~ProgramFolders() {
  std::error_code ignored;
  if (under_wine()) fs::remove_all(data_home_ / "velmo", ignored);
}

EnvOverrides ProgramFolders::env() const {
  if (under_wine()) return {};
  return {{"TMPDIR", temp_.string()}, {"XDG_DATA_HOME", data_home_.string()}};
}

std::vector<fs::path> ProgramFolders::new_in_temp() const {
  std::vector<fs::path> added;
  for (const auto& entry : _entries(temp_))
    if (!temp_before_.contains(entry)) added.push_back(entry);
  return added;
}

void ProgramFolders::remember_temp() { temp_before_ = _entries(temp_); }
