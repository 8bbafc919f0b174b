// The folders that a started velmo takes from its platform: the temporary
// folder (the packaged build unpacks into it, the export copies through it) and
// the data home (the packaged build's database lies under it). On Linux a test
// hands the program fresh folders of its own in TMPDIR and XDG_DATA_HOME. Under
// Wine the program takes them from the Wine prefix whatever the environment
// says (the Windows user's Temp and AppData\Local), so there they are shared:
// velmo's own folder in the data home is removed before and after the test,
// and a test looks only at what appeared in the temporary folder since it began.
#pragma once

#include <filesystem>
#include <set>
#include <vector>

#include "server_process.h"
#include "temp_dir.h"

class ProgramFolders {
 public:
  ProgramFolders();
  ~ProgramFolders();
  ProgramFolders(const ProgramFolders&) = delete;
  ProgramFolders& operator=(const ProgramFolders&) = delete;

  // The variables that point the program at the folders (none under Wine).
  EnvOverrides env() const;
  const std::filesystem::path& temp() const { return temp_; }
  const std::filesystem::path& data_home() const { return data_home_; }
  // Entries of the temporary folder that were not there when this object was
  // made, or at the last remember_temp().
  std::vector<std::filesystem::path> new_in_temp() const;
  // Takes what the temporary folder holds now, such as the unpacked resources of
  // a running packaged build, as what was there before.
  void remember_temp();

 private:
  TempDir own_;
  std::filesystem::path temp_;
  std::filesystem::path data_home_;
  std::set<std::filesystem::path> temp_before_;
};
