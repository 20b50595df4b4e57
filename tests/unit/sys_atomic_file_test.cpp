/*
 * Tests atomic file replacement and the cleanup of its leftovers. replaceFileAtomically writes
 * content with a given mode, writes through a symbolic link while keeping the link, and on a
 * missing folder fails with an open error and creates nothing. removeStaleReplacements deletes
 * temporary files left beside the file a path resolves to, matching one exact name pattern, and
 * returns how many it removed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "error.hpp"
#include "sys/atomic_file.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using ostrel::sys::removeStaleReplacements;
using ostrel::sys::replaceFileAtomically;

using ostrel::testing::errorOf;
using ostrel::testing::modeOf;
using ostrel::testing::readFile;
using ostrel::testing::TempFolder;

TEST(AtomicFile, CreatesAndReplacesWithTheGivenMode) {
  TempFolder dir;
  fs::path file = dir.path() / "configuration";
  replaceFileAtomically(file.string(), "first", 0600);
  EXPECT_EQ(readFile(file), "first");
  EXPECT_EQ(modeOf(file), 0600u);

  ::chmod(file.c_str(), 0666);
  // 1 MiB of content, so the replacement is checked with more than a small write.
  std::string big(1 << 20, 'x');
  replaceFileAtomically(file.string(), big, 0600);
  EXPECT_EQ(readFile(file), big);
  EXPECT_EQ(modeOf(file), 0600u);
  // Only the file remains in the folder, so no temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, FollowsASymbolicLinkAndKeepsIt) {
  TempFolder dir;
  fs::create_directory(dir.path() / "dotfiles");
  fs::path target = dir.path() / "dotfiles" / "configuration";
  std::ofstream(target) << "old";
  // The replacement goes to the link target; the link itself stays a link.
  fs::create_symlink(target, dir.path() / "configuration");
  replaceFileAtomically((dir.path() / "configuration").string(), "new", 0600);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "configuration"));
  EXPECT_EQ(readFile(target), "new");
}

TEST(AtomicFile, FailsWithoutTouchingAnythingWhenTheFolderIsMissing) {
  TempFolder dir;
  std::string path = (dir.path() / "missing" / "configuration").string();
  EXPECT_EQ(errorOf([&] { replaceFileAtomically(path, "x", 0600); }),
            "open " + path + ": no such file or directory");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(AtomicFile, RemovesOnlyTheTemporaryFilesOfKilledReplacements) {
  TempFolder dir;
  fs::create_directory(dir.path() / "dotfiles");
  dir.write("dotfiles/configuration", "linked");
  fs::create_symlink(dir.path() / "dotfiles" / "configuration", dir.path() / "configuration");
  // Stale names are a dot, the target's name, ".tmp-" and exactly six letters or digits. The kept
  // names each break one of these: three or seven characters, a dash among them, no leading dot,
  // another file's name, or placement beside the link instead of beside the linked file.
  const std::string stale[] = {"dotfiles/.configuration.tmp-a1B2c3",
                               "dotfiles/.configuration.tmp-ZZZZZZ"};
  const std::string kept[] = {"dotfiles/.configuration.tmp-abc",
                              "dotfiles/.configuration.tmp-a1B2c3d",
                              "dotfiles/.configuration.tmp-a1B2-3",
                              "dotfiles/configuration.tmp-a1B2c3",
                              "dotfiles/.credentials.tmp-a1B2c3",
                              ".configuration.tmp-a1B2c3"};  // beside the link, not the file
  for (const auto& name : stale) dir.write(name, "token");
  for (const auto& name : kept) dir.write(name, "other");

  // Both stale files are counted. A path in a missing folder removes nothing and returns 0 instead
  // of failing.
  EXPECT_EQ(removeStaleReplacements((dir.path() / "configuration").string()), 2);
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  EXPECT_EQ(readFile(dir.path() / "dotfiles" / "configuration"), "linked");
  EXPECT_EQ(removeStaleReplacements((dir.path() / "missing" / "configuration").string()), 0);
}
