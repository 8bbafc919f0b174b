/*
 * Settles where the database file lies. A path set in VELMO_DB wins; otherwise a packaged build
 * uses velmo/velmo.db under the platform's application-data folder, and any other build uses
 * velmo.db in the working folder. DB_PATH computes this once, when the program loads.
 */
#include "storage/location.h"

#include <filesystem>
#include <string>

#include "resources.h"
#include "storage/environment.h"
#include "text.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace storage {

namespace {

std::filesystem::path _home() {
#ifdef _WIN32
  return text::to_path(environment_variable("USERPROFILE"));
#else
  std::string home = environment_variable("HOME");
  // With HOME unset or empty, the current user's password entry supplies the folder; if that fails
  // too, the path stays empty and data_home() yields a relative ".local/share".
  if (home.empty()) {
    if (const passwd* entry = getpwuid(getuid())) home = entry->pw_dir;
  }
  return home;
#endif
}

}  // namespace

std::filesystem::path data_home() {
#ifdef _WIN32
  const std::string local = environment_variable("LOCALAPPDATA");
  return local.empty() ? _home() / "AppData" / "Local" : text::to_path(local);
#elif defined(__APPLE__)
  return _home() / "Library" / "Application Support";
#else
  const std::string xdg = environment_variable("XDG_DATA_HOME");
  return xdg.empty() ? _home() / ".local" / "share" : text::to_path(xdg);
#endif
}

std::string default_db() {
  const std::string chosen = environment_variable("VELMO_DB");
  if (!chosen.empty()) return chosen;
  // A packaged build runs from a temporary folder, so it needs a fixed home.
  if (resources::packaged()) return text::from_path(data_home() / "velmo" / "velmo.db");
  return "velmo.db";
}

// Later changes to the environment do not move it.
const std::string DB_PATH = default_db();

}  // namespace storage
