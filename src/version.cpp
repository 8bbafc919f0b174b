/*
 * Works out this build's version: outside a packaged build, git describe of the source checkout,
 * else the trimmed version file, else UNKNOWN; current computes it once and then keeps it.
 */
#include "version.h"

#include "subprocess.h"
#include "resources.h"
#include "text.h"

namespace version {

namespace {

std::string _compute() {
  if (!resources::packaged()) {
    // Empty text, from a failed or silent git run, falls through to the version file.
    if (auto text = described(); !text.empty()) return text;
  }
  if (auto text = from_file(); !text.empty()) return text;
  return std::string(UNKNOWN);
}

}  // namespace

std::string from_file() {
  const auto file = resources::read(NAME);
  return file ? std::string(text::trim(*file)) : "";
}

std::string described() {
  using namespace std::chrono_literals;
  // The run is limited to five seconds; without output the result is empty.
  const auto out = subprocess::run({"git", "describe", "--tags", "--always", "--dirty"}, VELMO_SOURCE_DIR, 5s);
  return out ? std::string(text::trim(*out)) : "";
}

const std::string& current() {
  static const std::string version = _compute();  // thread-safe one-time initialisation
  return version;
}

}  // namespace version
