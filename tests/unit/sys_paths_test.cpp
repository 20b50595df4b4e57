/*
 * Tests the path helpers. absolutePath joins a relative path to a given WorkingFolder and
 * normalises the result, failing with the folder's stored error only when a relative path needs
 * it. pathExists follows links and entryExists does not; both report absence as false and other
 * failures as errors. removeTree deletes a tree without going through its links and accepts a
 * missing path.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "sys/paths.hpp"
#include "sys/system_error.hpp"
#include "test_support.hpp"

namespace ostrel::sys {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;
using testing::TempFolder;

TEST(SysPaths, AbsolutePathIsCleanAndJoinedToTheWorkingFolder) {
  // A WorkingFolder is a path and an error number, with 0 meaning the path is usable, so these
  // cases need no real folder.
  const WorkingFolder here{"/home/ann/work", 0};
  struct Case {
    std::string path;
    std::string expected;
  };
  // The paths need not exist, so dots are resolved on the text: "../x" from /home/ann/work gives
  // /home/ann/x.
  for (const Case& c : std::vector<Case>{{"/", "/"},
                                         {"/home/ann/apps/bridge/", "/home/ann/apps/bridge"},
                                         {"/home/ann/./apps//x/../bridge", "/home/ann/apps/bridge"},
                                         {".", "/home/ann/work"},
                                         {"sub/app/", "/home/ann/work/sub/app"},
                                         {"../x", "/home/ann/x"}}) {
    EXPECT_EQ(absolutePath(c.path, here), c.expected) << c.path;
  }
  // The real working folder must match what std::filesystem reports for the process.
  EXPECT_EQ(absolutePath(".", currentWorkingFolder()), fs::current_path().string());
}

TEST(SysPaths, AbsolutePathNeedsAWorkingFolderOnlyForRelativePaths) {
  const WorkingFolder removed{"", ENOENT};
  EXPECT_EQ(absolutePath("/srv/app/", removed), "/srv/app");
  EXPECT_EQ(errorOf([&] { absolutePath("app", removed); }),
            "cannot determine the absolute path of 'app': No such file or directory");
  // An empty path fails with EINVAL even when the working folder is usable.
  EXPECT_EQ(errorOf([&] {
              absolutePath("", WorkingFolder{"/home/ann", 0});
            }),
            "cannot determine the absolute path of '': Invalid argument");
}

TEST(SysPaths, ExistenceTellsAbsenceFromFailure) {
  TempFolder dir;
  dir.write("file", "");
  // A link to a missing target exists as an entry but not once followed.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  struct Case {
    std::string name;
    bool followed;  // pathExists
    bool entry;     // entryExists
  };
  for (const Case& c : std::vector<Case>{{"file", true, true},
                                         {"missing", false, false},
                                         // Below a file nothing can be: absence, not failure.
                                         {"file/x", false, false},
                                         {"dangling", false, true}}) {
    const std::string path = (dir.path() / c.name).string();
    EXPECT_EQ(pathExists(path), c.followed) << c.name;
    EXPECT_EQ(entryExists(path), c.entry) << c.name;
  }
  // A link to itself is there, but what it leads to cannot be examined.
  fs::create_symlink("loop", dir.path() / "loop");
  const std::string loop = (dir.path() / "loop").string();
  EXPECT_TRUE(entryExists(loop));
  EXPECT_EQ(errorOf([&] { pathExists(loop); }),
            "stat " + loop + ": too many levels of symbolic links");
  // Root ignores folder permissions, so the permission cases run only for other users.
  if (::geteuid() != 0) {
    fs::create_directory(dir.path() / "locked");
    dir.write("locked/inner", "");
    fs::permissions(dir.path() / "locked", fs::perms::none);
    const std::string inner = (dir.path() / "locked" / "inner").string();
    // Without search permission on locked, examining inner fails with EACCES: a failure, not
    // absence, for both calls.
    const std::string followed = errorOf([&] { pathExists(inner); });
    const std::string entry = errorOf([&] { entryExists(inner); });
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
    EXPECT_EQ(followed, "stat " + inner + ": permission denied");
    EXPECT_EQ(entry, "lstat " + inner + ": permission denied");
  }
}

TEST(SysPaths, RemoveTreeRemovesLinksNotTheirTargets) {
  TempFolder dir;
  dir.write("keep/file", "kept");
  dir.write("tree/a/b/file", "");
  // A folder link inside the tree points at keep; removeTree must unlink it rather than descend
  // into keep and empty it.
  fs::create_directory_symlink(dir.path() / "keep", dir.path() / "tree" / "a" / "link");
  removeTree((dir.path() / "tree").string());
  // symlink_status is used so that even a leftover dangling link at tree would count as present.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "tree")));
  EXPECT_EQ(testing::readFile(dir.path() / "keep" / "file"), "kept");
  removeTree((dir.path() / "missing").string());  // nothing there is no failure
  if (::geteuid() != 0) {
    dir.write("locked/inner", "");
    // With no write bit on locked, inner cannot be unlinked, and the error names the entry whose
    // unlinkat failed.
    fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const std::string locked = (dir.path() / "locked").string();
    const std::string failure = errorOf([&] { removeTree(locked); });
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
    EXPECT_EQ(failure, "unlinkat " + locked + "/inner: permission denied");
  }
}

}  // namespace
}  // namespace ostrel::sys
