// The web module's three folders and what each may include, read from the
// sources: http (the transport) includes only text, net and itself, draw
// (values into markup) only core, text and itself, app anything; no file of
// src/web stands outside them, and no include cycle joins its files (a file
// being its .h and .cpp together). Inside app, the page model shapes what the
// handlers read and reaches no store itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct Include {
  std::string file;    // the including file, relative to the source folder: "web/http/stream.cpp"
  std::string target;  // as written between the quotes or brackets
  bool quoted;
};

// Every include of the .h and .cpp files under `folder` (`src` itself or a folder in it).
std::vector<Include> includes_under(const fs::path& src, const fs::path& folder) {
  static const std::regex line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    std::ifstream in(entry.path());
    std::smatch match;
    for (std::string text; std::getline(in, text);)
      if (std::regex_search(text, match, line))
        found.push_back({fs::relative(entry.path(), src).generic_string(), match[2], match[1] == "\""});
  }
  return found;
}

// Every include of the .h and .cpp files under `src`/web.
std::vector<Include> web_includes(const fs::path& src) { return includes_under(src, src / "web"); }

std::string folder_of(const std::string& file) { return file.substr(0, file.rfind('/')); }

// Whether an include keeps to the rule of its file's folder.
bool keeps_the_rule(const Include& include) {
  const std::string folder = folder_of(include.file);
  if (folder == "web/app") return true;
  const std::map<std::string, std::vector<std::string>> project = {{"web/http", {"text.h", "net.h"}},
                                                                   {"web/draw", {"core.h", "text.h"}}};
  const std::map<std::string, std::vector<std::string>> libraries = {
      {"web/http", {"SQLiteCpp/", "kainjow/", "qrcodegen"}},
      {"web/draw", {"SQLiteCpp/", "restinio/", "asio", "http_parser"}}};
  if (!project.contains(folder)) return false;  // a file outside the three folders
  if (!include.quoted) {
    const auto& banned = libraries.at(folder);
    return std::none_of(banned.begin(), banned.end(),
                        [&](const std::string& prefix) { return include.target.starts_with(prefix); });
  }
  const auto& allowed = project.at(folder);
  return include.target.starts_with(folder + "/") ||
         std::find(allowed.begin(), allowed.end(), include.target) != allowed.end();
}

std::vector<std::string> broken_rules(const fs::path& src) {
  std::vector<std::string> broken;
  for (const Include& include : web_includes(src))
    if (!keeps_the_rule(include)) broken.push_back(include.file + " -> " + include.target);
  return broken;
}

std::string without_extension(const std::string& file) { return file.substr(0, file.rfind('.')); }

// An include cycle among the files under `src`/web, as "a -> b -> a"; empty when there is none.
std::string include_cycle(const fs::path& src) {
  std::map<std::string, std::set<std::string>> edges;
  for (const Include& include : web_includes(src)) {
    const std::string from = without_extension(include.file), to = without_extension(include.target);
    if (include.quoted && to.starts_with("web/") && from != to) edges[from].insert(to);
  }
  std::map<std::string, int> state;  // 1 while on the path, 2 when done
  std::vector<std::string> path;
  std::string cycle;
  const std::function<bool(const std::string&)> visit = [&](const std::string& file) {
    state[file] = 1;
    path.push_back(file);
    for (const std::string& next : edges[file]) {
      if (state[next] == 1) {
        for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at) cycle += *at + " -> ";
        cycle += next;
        return true;
      }
      if (state[next] == 0 && visit(next)) return true;
    }
    path.pop_back();
    state[file] = 2;
    return false;
  };
  for (const auto& [file, _] : edges)
    if (state[file] == 0 && visit(file)) break;
  return cycle;
}

// How app/model reaches a store, as "file: what": an include that leads, directly
// or through other headers of the sources, to a header that hands out a
// connection (the request's db(), the store's connect()), an include of
// SQLiteCpp, and outside comments a request, a connection or a transaction
// named. Empty when the model takes plain records only.
std::vector<std::string> model_store_reaches(const fs::path& src) {
  const std::set<std::string> handing_out = {"web/app/request.h", "storage/connection.h"};
  std::map<std::string, std::vector<std::string>> includes;  // of each source file, the quoted ones
  std::vector<std::string> found;
  for (const Include& include : includes_under(src, src)) {
    if (include.quoted) includes[include.file].push_back(include.target);
    if (include.file.starts_with("web/app/model.") && include.target.starts_with("SQLiteCpp/"))
      found.push_back(include.file + " -> " + include.target);
  }
  for (const std::string file : {"web/app/model.h", "web/app/model.cpp"}) {
    std::set<std::string> seen;
    const std::function<void(const std::string&, const std::string&)> follow = [&](const std::string& from,
                                                                                   const std::string& through) {
      for (const std::string& target : includes[from]) {
        if (!seen.insert(target).second) continue;
        if (handing_out.contains(target))
          found.push_back(file + " -> " + target + (through.empty() ? "" : " (through " + through + ")"));
        follow(target, through.empty() ? target : through);
      }
    };
    follow(file, "");
    static const std::regex comment("//.*");
    static const std::regex named(R"(\bRequest\b|\.db\s*\(|\bSQLite::|\bconnect\s*\(|\bReadTransaction\b|\bbegin_write\b)");
    std::ifstream in(src / file);
    std::set<std::string> names;
    for (std::string text; std::getline(in, text);) {
      const std::string code = std::regex_replace(text, comment, "");
      for (auto it = std::sregex_iterator(code.begin(), code.end(), named); it != std::sregex_iterator(); ++it)
        names.insert(std::regex_replace(it->str(), std::regex(R"(\s)"), ""));
    }
    for (const std::string& name : names) found.push_back(file + ": " + name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

const fs::path SOURCES = fs::path(VELMO_SOURCE_DIR) / "src";

TEST(WebLayers, EveryIncludeKeepsToItsFolder) {
  EXPECT_EQ(broken_rules(SOURCES), std::vector<std::string>{});
}

TEST(WebLayers, NoIncludeCycle) { EXPECT_EQ(include_cycle(SOURCES), ""); }

TEST(WebLayers, PageModelReachesNoStore) { EXPECT_EQ(model_store_reaches(SOURCES), std::vector<std::string>{}); }

// The checks themselves, on a small tree that breaks each rule once.
TEST(WebLayers, ChecksFindWhatBreaksTheRule) {
  const TempDir dir;
  const fs::path src = dir / "src";
  write(src / "web/http/server.cpp",
        "#include \"web/http/server.h\"\n#include \"web/app/routes.h\"\n#include \"text.h\"\n");
  write(src / "web/http/stream.cpp", "#include <SQLiteCpp/Database.h>\n#include <restinio/all.hpp>\n");
  write(src / "web/draw/qr.cpp", "  #  include \"storage.h\"\n#include \"core.h\"\n#include <qrcodegen.hpp>\n");
  write(src / "web/loose.h", "#include \"text.h\"\n");
  write(src / "web/app/routes.cpp", "#include \"web/app/board.h\"\n#include \"storage.h\"\n");
  write(src / "web/app/board.cpp", "#include \"web/app/routes.h\"\n");
  std::vector<std::string> broken = broken_rules(src);
  std::sort(broken.begin(), broken.end());
  EXPECT_EQ(broken, (std::vector<std::string>{"web/draw/qr.cpp -> storage.h", "web/http/server.cpp -> web/app/routes.h",
                                              "web/http/stream.cpp -> SQLiteCpp/Database.h", "web/loose.h -> text.h"}));
  const std::string cycle = include_cycle(src);
  EXPECT_TRUE(cycle == "web/app/board -> web/app/routes -> web/app/board" ||
              cycle == "web/app/routes -> web/app/board -> web/app/routes")
      << cycle;
}

// The page model's rule on a small tree: a model that reads the store, and one
// that only mentions it in comments.
TEST(WebLayers, ChecksFindAPageModelThatReachesTheStore) {
  const TempDir dir;
  const fs::path src = dir / "src";
  write(src / "storage.h", "#include \"storage/connection.h\"\n#include \"storage/games.h\"\n");
  write(src / "storage/games.h", "#include <SQLiteCpp/Database.h>\n");
  write(src / "web/app/request.h", "#include <SQLiteCpp/Database.h>\n");
  write(src / "web/app/pages.h", "#include \"web/app/request.h\"\n");
  write(src / "web/app/model.h", "#include \"storage.h\"\n#include \"web/app/pages.h\"\n"
                                 "// shaped from what a Request's db() gave\n");
  write(src / "web/app/model.cpp", "#include \"web/app/model.h\"\n#include <SQLiteCpp/Statement.h>\n"
                                   "Data game_values(Request& request) {\n"
                                   "  const storage::ReadTransaction read(request.db ());  // one moment\n"
                                   "  return model(storage::load_game(request.db(), 7));\n}\n");
  EXPECT_EQ(model_store_reaches(src),
            (std::vector<std::string>{"web/app/model.cpp -> SQLiteCpp/Statement.h",
                                      "web/app/model.cpp -> storage/connection.h (through web/app/model.h)",
                                      "web/app/model.cpp -> web/app/request.h (through web/app/model.h)",
                                      "web/app/model.cpp: .db(", "web/app/model.cpp: ReadTransaction",
                                      "web/app/model.cpp: Request",
                                      "web/app/model.h -> storage/connection.h (through storage.h)",
                                      "web/app/model.h -> web/app/request.h (through web/app/pages.h)"}));
  write(src / "web/app/model.h", "#include \"storage/games.h\"\n// shaped from what a Request's db() gave\n");
  write(src / "web/app/model.cpp", "#include \"web/app/model.h\"\n// not a ReadTransaction: the handlers hold it\n");
  EXPECT_EQ(model_store_reaches(src), std::vector<std::string>{});
}

}  // namespace
