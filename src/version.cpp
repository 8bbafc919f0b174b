#include "version.h"

#include <fstream>
#include <sstream>

#include "process.h"
#include "resources.h"

namespace version {

namespace {

std::string _trim(const std::string& text) {
  const char* space = " \t\n\r\f\v";
  const auto begin = text.find_first_not_of(space);
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

std::string _compute() {
  if (!resources::packaged()) {
    if (auto text = described(); !text.empty()) return text;
  }
  if (auto text = bundled(); !text.empty()) return text;
  return std::string(UNKNOWN);
}

}  // namespace

std::string bundled() {
  std::ifstream in(resources::folder() / NAME, std::ios::binary);
  if (!in) return "";
  std::ostringstream text;
  text << in.rdbuf();
  return _trim(text.str());
}

std::string described() {
  using namespace std::chrono_literals;
  const auto out = process::run({"git", "describe", "--tags", "--always", "--dirty"}, VELMO_SOURCE_DIR, 5s);
  return out ? _trim(*out) : "";
}

const std::string& current() {
  static const std::string version = _compute();  // thread-safe one-time initialisation
  return version;
}

}  // namespace version
