/*
 * Runs one table of relative paths through both openBeneath and openBeneathByComponents against a
 * folder descriptor. Each path must either open the expected file, matched by size, or fail with
 * the expected errno. A link anywhere in the path gives ELOOP, and climbing out or an absolute
 * path gives EXDEV. A fifo opens without blocking.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "sys/open_beneath.hpp"
#include "test_support.hpp"

namespace ostrel::sys {
namespace {

namespace fs = std::filesystem;
using ostrel::testing::TempFolder;

// Both ways of opening beneath a folder keep the same rules.
TEST(OpenBeneath, OpensOnlyWhatLiesBeneathWithoutFollowingLinks) {
  TempFolder root;
  root.write("app/a.txt", "a");
  root.write("app/sub/b.txt", "bb");
  root.write("outside.txt", "secret");
  const fs::path app = root.path() / "app";
  fs::create_symlink("a.txt", app / "link.txt");
  fs::create_symlink("sub", app / "linked");
  fs::create_symlink(root.path() / "outside.txt", app / "away.txt");
  ASSERT_EQ(::mkfifo((app / "fifo").c_str(), 0600), 0);
  UniqueFd folder(::open(app.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);

  struct Case {
    std::string relative;
    int error;  // 0: opens
    off_t size;
  };
  const Case cases[] = {
      {"a.txt", 0, 1},
      {"sub/b.txt", 0, 2},
      {"./sub//b.txt", 0, 2},
      {"fifo", 0, 0},  // opened at once, without a writer
      {"link.txt", ELOOP, 0},
      {"linked/b.txt", ELOOP, 0},
      {"away.txt", ELOOP, 0},
      {"../outside.txt", EXDEV, 0},
      {"sub/../../outside.txt", EXDEV, 0},
      {(root.path() / "outside.txt").string(), EXDEV, 0},
      {"missing", ENOENT, 0},
  };
  // std::function lets both free functions share one loop, and the name labels each failure.
  const std::pair<const char*, std::function<UniqueFd(int, const std::string&)>> ways[] = {
      {"openat2", openBeneath}, {"components", openBeneathByComponents}};
  for (const auto& [way, open] : ways) {
    for (const Case& c : cases) {
      // Reset so that a failure reports the errno of the open under test; after a successful open
      // the value is not used.
      errno = 0;
      UniqueFd fd = open(folder.get(), c.relative);
      const int error = fd ? 0 : errno;
      EXPECT_EQ(error, c.error) << way << " " << c.relative << ": " << std::strerror(error);
      if (fd) {
        struct stat st {};
        ASSERT_EQ(::fstat(fd.get(), &st), 0);
        // Sizes tell the files apart: a.txt holds 1 byte, b.txt 2 and the fifo 0.
        EXPECT_EQ(st.st_size, c.size) << way << " " << c.relative;
      }
    }
  }
}

}  // namespace
}  // namespace ostrel::sys
