/*
 * Tests listFolder. It returns entry names of every kind, hidden ones included and the dot entries
 * left out, sorted bytewise. A folder it cannot open is reported as a PathError carrying the
 * operation, the path and the errno.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sys/folder_listing.hpp"
#include "sys/system_error.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;

namespace ostrel::sys {
namespace {

TEST(ListFolder, NamesOfEveryKindOfEntrySortedBytewiseWithoutDots) {
  testing::TempFolder folder;
  folder.write("b.txt", "");
  folder.write("B", "");
  folder.write(".hidden", "");
  folder.write("a/inner.txt", "");
  // A dangling link still counts as an entry.
  fs::create_symlink("nowhere", folder.path() / "link");
  EXPECT_EQ(listFolder(folder.str()),
            (std::vector<std::string>{".hidden", "B", "a", "b.txt", "link"}));
  EXPECT_EQ(listFolder((folder.path() / "a").string()), std::vector<std::string>{"inner.txt"});
}

TEST(ListFolder, FolderThatCannotBeOpenedIsAPathError) {
  testing::TempFolder folder;
  const std::string file = folder.write("file", "");
  const std::string missing = folder.str() + "/missing";
  struct Case {
    std::string path;
    int code;
    std::string text;
  };
  for (const Case& c : {Case{missing, ENOENT, "open " + missing + ": no such file or directory"},
                        Case{file, ENOTDIR, "open " + file + ": not a directory"}}) {
    try {
      listFolder(c.path);
      ADD_FAILURE() << c.path << " listed";
    } catch (const PathError& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
      EXPECT_EQ(e.operation(), "open");
      EXPECT_EQ(e.path(), c.path);
      EXPECT_EQ(e.code(), c.code);
    }
  }
}

}  // namespace
}  // namespace ostrel::sys
