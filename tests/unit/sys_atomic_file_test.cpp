#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "error.hpp"
#include "sys/atomic_file.hpp"

namespace fs = std::filesystem;
using ostrel::sys::replaceFileAtomically;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "atomic-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

}  // namespace

TEST(AtomicFile, CreatesAndReplacesWithTheGivenMode) {
  TempDir dir;
  fs::path file = dir.path / "configuration";
  replaceFileAtomically(file.string(), "first", 0600);
  EXPECT_EQ(contentOf(file), "first");
  EXPECT_EQ(modeOf(file), 0600u);

  ::chmod(file.c_str(), 0666);
  std::string big(1 << 20, 'x');
  replaceFileAtomically(file.string(), big, 0600);
  EXPECT_EQ(contentOf(file), big);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(AtomicFile, FollowsASymbolicLinkAndKeepsIt) {
  TempDir dir;
  fs::create_directory(dir.path / "dotfiles");
  fs::path target = dir.path / "dotfiles" / "configuration";
  std::ofstream(target) << "old";
  fs::create_symlink(target, dir.path / "configuration");
  replaceFileAtomically((dir.path / "configuration").string(), "new", 0600);
  EXPECT_TRUE(fs::is_symlink(dir.path / "configuration"));
  EXPECT_EQ(contentOf(target), "new");
}

TEST(AtomicFile, FailsWithoutTouchingAnythingWhenTheFolderIsMissing) {
  TempDir dir;
  std::string path = (dir.path / "missing" / "configuration").string();
  try {
    replaceFileAtomically(path, "x", 0600);
    ADD_FAILURE() << "no error";
  } catch (const ostrel::Error& e) {
    EXPECT_EQ(std::string(e.what()), "open " + path + ": no such file or directory");
  }
  EXPECT_TRUE(fs::is_empty(dir.path));
}
