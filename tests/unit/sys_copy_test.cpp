/*
 * Exercises copyRecursive merging into an existing tree and its failures. Source files overwrite
 * those at the destination, and extra destination files stay. Links are copied as links, and
 * permission bits carry over. A missing source, or a destination that is a plain file, throws
 * ostrel::Error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "error.hpp"
#include "sys/copy.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;

namespace {

using ostrel::testing::readFile;
using ostrel::testing::TempFolder;

void write(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << content;
}

}  // namespace

TEST(SysCopy, MergesFoldersOverwritesFilesAndKeepsLinks) {
  TempFolder tmp;
  fs::path src = tmp.path() / "src", dst = tmp.path() / "deep" / "dst";
  write(src / "a.txt", "new");
  write(src / "sub" / "b.txt", "b");
  // The owner has no write bit here, and the copy must keep exactly this mode rather than a
  // default one.
  fs::permissions(src / "sub" / "b.txt", fs::perms::owner_read | fs::perms::owner_exec);
  fs::create_symlink("../a.txt", src / "sub" / "link");
  fs::create_symlink("/nonexistent/target", src / "dangling");
  write(dst / "a.txt", "old");
  write(dst / "only-dst.txt", "kept");
  // A link at the destination is replaced, not written through.
  write(tmp.path() / "outside.txt", "outside");
  fs::create_directories(dst / "sub");
  // The destination's b.txt is a link to a file outside dst; writing through it would change
  // outside.txt, which the checks below rule out.
  fs::create_symlink(tmp.path() / "outside.txt", dst / "sub" / "b.txt");

  ostrel::sys::copyRecursive(src.string(), dst.string());

  EXPECT_EQ(readFile(dst / "a.txt"), "new");
  EXPECT_EQ(readFile(dst / "only-dst.txt"), "kept");
  EXPECT_EQ(readFile(dst / "sub" / "b.txt"), "b");
  EXPECT_FALSE(fs::is_symlink(dst / "sub" / "b.txt"));
  EXPECT_EQ(readFile(tmp.path() / "outside.txt"), "outside");
  EXPECT_EQ(fs::status(dst / "sub" / "b.txt").permissions() & fs::perms::owner_all,
            fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(fs::read_symlink(dst / "sub" / "link"), "../a.txt");
  // A dangling link is copied as its text; the absence of its target is no error.
  EXPECT_EQ(fs::read_symlink(dst / "dangling"), "/nonexistent/target");
  EXPECT_EQ(readFile(src / "a.txt"), "new");
}

TEST(SysCopy, MissingSourceOrBlockedDestinationThrows) {
  TempFolder tmp;
  EXPECT_THROW(
      ostrel::sys::copyRecursive((tmp.path() / "missing").string(), (tmp.path() / "d").string()),
      ostrel::Error);
  write(tmp.path() / "src" / "x", "x");
  write(tmp.path() / "blocked", "file");
  EXPECT_THROW(
      ostrel::sys::copyRecursive((tmp.path() / "src").string(), (tmp.path() / "blocked").string()),
      ostrel::Error);
}
