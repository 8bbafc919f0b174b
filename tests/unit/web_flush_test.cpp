// What a request makes the disk do: pages are read without a single flush,
// and every action that stores people's data has flushed it before its answer
// exists. The application handles the requests in this process, on a database
// in a temporary working folder, with SQLite's file layer counting the flushes.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "counting_vfs.h"
#include "scoped_env.h"
#include "storage.h"
#include "temp_dir.h"
#include "web/app/app.h"
#include "web/app/dispatch.h"
#include "web/app/routes.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view FORM = "application/x-www-form-urlencoded";
constexpr std::string_view HOST = "127.0.0.1:8000";

class Flushes : public testing::Test {
 protected:
  void SetUp() override {
    // The application opens the default database, a relative path in a development run.
    if (storage::DB_PATH != "velmo.db") GTEST_SKIP() << "VELMO_DB is set";
    saved_ = fs::current_path();
    fs::current_path(folder_.path());
    host_.emplace("VELMO_HOST", "127.0.0.1");  // no address discovery on the boards
  }
  void TearDown() override {
    if (!saved_.empty()) fs::current_path(saved_);
  }

  web::Response get(std::string_view target) { return web::respond(app_, web::Incoming{"GET", target, "", "", HOST, "", "", "", ""}); }
  web::Response post(std::string_view target, std::string_view form) {
    return web::respond(app_, web::Incoming{"POST", target, form, FORM, HOST, "", "", "", ""});
  }

  TempDir folder_;
  fs::path saved_;
  std::optional<ScopedEnv> host_;
  const web::App app_{fs::path(VELMO_SOURCE_DIR) / "src" / "templates", fs::path(VELMO_SOURCE_DIR) / "src" / "static", 8000, web::routes()};
};

TEST_F(Flushes, PagesFlushNothingAndEveryStoredActionFlushesBeforeItsAnswer) {
  CountingVfs disk;
  const auto flushed = [&](const web::Response& answer, int status) {
    EXPECT_EQ(answer.status, status);
    const int flushes = disk.flushes();
    disk.reset();
    return flushes;
  };

  EXPECT_GE(flushed(post("/game", "player=Eva&player=Adam&final_score=100"), 302), 1) << "a new game";
  EXPECT_GE(flushed(post("/game", "player=Eva&player=Adam"), 302), 1) << "a game of known players";
  for (const char* value : {"60", "0", "70"}) EXPECT_GE(flushed(post("/game/1/turn", std::string("value=") + value), 302), 1) << "a turn";
  EXPECT_GE(flushed(post("/game/1/undo", ""), 302), 1) << "an undo";
  EXPECT_GE(flushed(post("/game/1/turn", "value=70"), 302), 1) << "a turn";
  EXPECT_GE(flushed(post("/game/1/turn", "value=0"), 302), 1) << "a turn that ends the game";
  EXPECT_GE(flushed(post("/game/2/abandon", ""), 302), 1) << "an abandoned game";

  for (const char* page :
       {"/", "/game/1", "/game/1/panel", "/board", "/board/1", "/board/1/panel", "/stats", "/game/2", "/board/2/panel"}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(flushed(get(page), 200), 0);
  }
  EXPECT_EQ(flushed(post("/game/1/turn", "value=abc"), 302), 0) << "a refused turn stores nothing";
}

}  // namespace
