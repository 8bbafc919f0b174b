// The private temporary folder: it goes with its object, also when the process
// has no file descriptor left at that moment.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "resources.h"

namespace {

// Every descriptor the process may still open, taken for the object's life
// under a soft limit lowered for that time.
class NoDescriptorLeft {
 public:
  NoDescriptorLeft() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = 64;
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken_.push_back(fd);
    exhausted_ = errno == EMFILE;
  }
  ~NoDescriptorLeft() {
    for (const int fd : taken_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  NoDescriptorLeft(const NoDescriptorLeft&) = delete;
  NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

  bool exhausted() const { return exhausted_; }

 private:
  rlimit saved_{};
  std::vector<int> taken_;
  bool exhausted_ = false;
};

TEST(PrivateFolder, GoesWithItsFilesEvenWithoutAnyDescriptorLeft) {
  std::optional<resources::PrivateFolder> folder(std::in_place, "velmo-folder-test");
  const auto where = folder->path();
  std::ofstream(folder->file("velmo.db")) << "a copy";
  std::ofstream(folder->file("velmo.db-journal")) << "its journal";
  ASSERT_TRUE(std::filesystem::exists(where / "velmo.db"));
  {
    const NoDescriptorLeft none;
    ASSERT_TRUE(none.exhausted());
    ASSERT_LT(::open("/dev/null", O_RDONLY), 0);
    folder.reset();
  }
  EXPECT_FALSE(std::filesystem::exists(where));
}

TEST(PrivateFolder, GoesWithWhateverElseItHolds) {
  std::filesystem::path where;
  {
    resources::PrivateFolder folder("velmo-folder-test");
    where = folder.path();
    std::filesystem::create_directories(where / "templates" / "more");
    std::ofstream(where / "templates" / "more" / "page.html") << "<p>";
    std::ofstream(folder.file("never-written.db"));
    std::filesystem::remove(where / "never-written.db");
  }
  EXPECT_FALSE(std::filesystem::exists(where));
}

}  // namespace
