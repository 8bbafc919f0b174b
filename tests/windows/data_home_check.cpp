// Where the Windows build keeps its data, run under Wine: LOCALAPPDATA when it
// is set and not empty, else the user's profile then AppData\Local, with Czech
// letters in the folder names (a user's profile is named after the user), and a
// database opened there. Wine sets LOCALAPPDATA and USERPROFILE for a program
// it starts whatever the Unix environment says, so this program sets them for
// itself. Prints each failed check and ends with a non-zero status when there
// was one. (GoogleTest is not built for Windows, so this is a plain program.)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "storage.h"
#include "text.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what.c_str());
    ++failures;
  }
}

void set(const wchar_t* name, const std::filesystem::path& value) { _wputenv_s(name, value.c_str()); }

}  // namespace

int main() {
  const auto root = std::filesystem::temp_directory_path() / L"velmo-data-home-check";
  std::filesystem::remove_all(root);
  const auto local = root / text::to_path("Místní data");
  const auto profile = root / text::to_path("Jiří Šťastný");

  set(L"USERPROFILE", profile);
  set(L"LOCALAPPDATA", local);
  check(storage::data_home() == local, "LOCALAPPDATA is the data home");
  set(L"LOCALAPPDATA", L"");
  check(storage::data_home() == profile / "AppData" / "Local", "without LOCALAPPDATA, the profile's AppData\\Local");

  const auto db = storage::data_home() / "velmo" / "velmo.db";
  set(L"VELMO_DB", db);
  check(storage::default_db() == text::from_path(db), "VELMO_DB read as UTF-8");
  try {
    storage::connect(storage::default_db());
    check(std::filesystem::is_regular_file(db), "the database made in the profile's folder");
  } catch (const std::exception& e) {
    check(false, std::string("opening the database in the profile's folder: ") + e.what());
  }

  storage::close_kept();  // Windows removes no file that a program holds open
  std::filesystem::remove_all(root);
  std::printf("%s\n", failures == 0 ? "data home: every check passed" : "data home: a check failed");
  return failures == 0 ? 0 : 1;
}
