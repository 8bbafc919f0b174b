// Only reads of the static files are made on the transport's own thread.
#include <gtest/gtest.h>

#include "web/app/dispatch.h"

namespace {

// Anything that may touch the store must go to a worker: the transport's
// threads must never wait.
TEST(Dispatch, OnlyReadsOfStaticFilesAreAnsweredInPlace) {
  const struct {
    const char* method;
    const char* target;
    bool in_place;
  } cases[] = {
      {"GET", "/static/style.css", true},
      {"HEAD", "/static/live.js", true},
      {"GET", "/static/style.css?v=3", true},
      {"POST", "/static/style.css", false},
      {"GET", "/statics", false},
      {"GET", "/board/1/panel", false},
      {"GET", "/", false},
      {"GET", "/export", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(web::answered_in_place(c.method, c.target), c.in_place) << c.method << ' ' << c.target;
}

}  // namespace
