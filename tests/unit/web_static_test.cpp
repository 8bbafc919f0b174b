// The static files kept in memory: what is served, what is not, and the tag
// a phone revalidates with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "temp_dir.h"
#include "web/app/static_files.h"

namespace {

namespace fs = std::filesystem;

void _write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  // Binary mode keeps the bytes exactly as given.
  std::ofstream(file, std::ios::binary) << bytes;
}

// The first header with exactly this name, or empty when there is none.
std::string _header(const web::Response& r, const std::string& name) {
  for (const auto& [key, value] : r.headers)
    if (key == name) return value;
  return {};
}

// The folder is read once at construction. Removing style.css and adding later.css afterwards show
// that answers come from memory.
TEST(StaticFiles, KeepsTheFolderAtStartAndNothingElse) {
  TempDir dir;
  const fs::path folder = dir / "static";
  _write(folder / "style.css", "body{}");
  _write(folder / "js" / "live.js", "x()");
  _write(dir / "secret.txt", "tajné");
  std::error_code no_links;
  // The error_code overload lets the test run where links cannot be made. The link leads outside
  // the folder and must not be served.
  fs::create_symlink(dir / "secret.txt", folder / "out.txt", no_links);
  const web::StaticFiles files(folder);
  fs::remove(folder / "style.css");  // served from memory from now on
  _write(folder / "later.css", "p{}");

  const web::Response css = files.answer("style.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.body, "body{}");
  EXPECT_EQ(css.content_type, "text/css; charset=utf-8");
  EXPECT_EQ(_header(css, "Cache-Control"), "no-cache");
  EXPECT_EQ(files.answer("js/live.js").content_type, "text/javascript; charset=utf-8");
  // An empty name, a directory, a later file, the link, a way out by "..", a ".." inside, and
  // another letter case all give 404.
  for (const char* name : {"", "js", "later.css", "out.txt", "../secret.txt", "js/../style.css", "STYLE.CSS"})
    EXPECT_EQ(files.answer(name).status, 404) << name;
  // A missing folder gives an empty set of files rather than an error.
  EXPECT_EQ(web::StaticFiles(dir / "missing").answer("style.css").status, 404);
}

// A phone takes the icons and the manifest only with their own types, and a
// bitmap must come back byte for byte.
TEST(StaticFiles, AnswersEachKindWithItsMediaType) {
  TempDir dir;
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  const std::pair<const char*, const char*> kinds[] = {
      {"style.css", "text/css; charset=utf-8"},
      {"live.js", "text/javascript; charset=utf-8"},
      {"icon.svg", "image/svg+xml"},
      {"icon-192.png", "image/png"},
      {"manifest.webmanifest", "application/manifest+json"},
      {"unknown.bin", "application/octet-stream"},
  };
  // Every name holds the same bytes, so only the name can decide the media type.
  for (const auto& [name, type] : kinds) _write(dir / name, png);
  const web::StaticFiles files(dir.path());
  for (const auto& [name, type] : kinds) {
    const web::Response r = files.answer(name);
    EXPECT_EQ(r.content_type, type) << name;
    EXPECT_EQ(r.body, png) << name;
  }
}

TEST(StaticFiles, TagChangesWithTheBytes) {
  TempDir dir;
  _write(dir / "a" / "style.css", "body{}");
  _write(dir / "b" / "style.css", "body{ }");
  _write(dir / "c" / "style.css", "body{}");
  // The tag depends on the bytes, not the folder: a and c hold the same bytes and share a tag.
  const auto tag = [&](const char* folder) { return _header(web::StaticFiles(dir / folder).answer("style.css"), "ETag"); };
  EXPECT_NE(tag("a"), tag("b"));
  EXPECT_EQ(tag("a"), tag("c"));
}

TEST(StaticFiles, AFileThatCannotBeReadFailsInsteadOfMissing) {
  TempDir dir;
  _write(dir / "style.css", "body{}");
  fs::permissions(dir / "style.css", fs::perms::none);
  // A user that can still read the file, as root can, cannot show the failure.
  if (std::ifstream(dir / "style.css").good()) GTEST_SKIP() << "this user reads a file without permissions";
  const web::StaticFiles files(dir.path());
  // Construction does not throw. The failure surfaces when the file is asked for, as a
  // runtime_error rather than a 404.
  EXPECT_THROW(files.answer("style.css"), std::runtime_error);
}

// The header is a comma-separated list with spaces around entries ignored, and a W/ prefix still
// matches. An unclosed or unquoted tag matches nothing, and so does an empty list.
TEST(EtagMatches, ListsWeakTagsAndTheStar) {
  const struct {
    const char* header;
    bool matches;
  } cases[] = {
      {"\"1-ab\"", true},        {"W/\"1-ab\"", true},  {"\"x\", \"1-ab\"", true}, {" \"x\" ,\"1-ab\" ", true},
      {"*", true},               {"\"1-ab", false},     {"1-ab", false},           {"\"x\"", false},
      {"", false},               {",", false},
  };
  for (const auto& c : cases) EXPECT_EQ(web::etag_matches(c.header, "\"1-ab\""), c.matches) << c.header;
}

}  // namespace
