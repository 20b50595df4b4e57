#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/debian_package.hpp"
#include "test_support.hpp"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

// A dpkg info folder and a few installed files, all inside one temporary folder.
class OwningDebianPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = folder.write("usr/bin/ostrel-cli", "build");
    folder.write("usr/bin/other", "other");
    fs::create_directory_symlink("usr/bin", root / "bin");
    info = (root / "info").string();
    fs::create_directories(info);
  }

  void list(const std::string& package, const std::string& content) {
    folder.write("info/" + package + ".list", content);
  }

  ostrel::testing::TempFolder folder;
  const fs::path& root = folder.path();
  std::string exe;
  std::string info;
};

TEST_F(OwningDebianPackage, FindsThePackageWhoseListNamesTheFile) {
  const std::string usr = root.string() + "/usr";
  struct Case {
    std::string listed;  // the lines of the one file list
    std::optional<std::string> owner;
  };
  const Case cases[] = {
      {"/.\n" + usr + "\n" + usr + "/bin\n" + exe + "\n", "ostrel-cli"},
      // The listed path reaches the file through a link (/bin -> usr/bin on merged systems).
      {root.string() + "/bin/ostrel-cli\n", "ostrel-cli"},
      // No newline after the last line.
      {exe, "ostrel-cli"},
      // Same name, another file; a longer name ending in the same letters; only the folder.
      {usr + "/bin/other\n" + usr + "/ostrel-cli\n" + usr + "/bin/x-ostrel-cli\n" + usr + "/bin\n",
       std::nullopt},
  };
  for (const auto& c : cases) {
    list("ostrel-cli:amd64", c.listed);
    EXPECT_EQ(owningDebianPackage(exe, info), c.owner) << c.listed;
  }
}

TEST_F(OwningDebianPackage, TheFileIsComparedNotThePathText) {
  // The executable reached through a link to its folder is the same file.
  fs::create_directory_symlink(root / "usr/bin", root / "linked");
  list("ostrel-cli", exe + "\n");
  EXPECT_EQ(owningDebianPackage((root / "linked/ostrel-cli").string(), info), "ostrel-cli");
  // A copy holding the same bytes is not the packaged file.
  const std::string copy = folder.write("home/bin/ostrel-cli", "build");
  EXPECT_EQ(owningDebianPackage(copy, info), std::nullopt);
}

TEST_F(OwningDebianPackage, OnlyFileListsCountAndTheFirstByNameWins) {
  folder.write("info/decoy.md5sums", "0123  " + exe + "\n");
  folder.write("info/decoy.conffiles", exe + "\n");
  EXPECT_EQ(owningDebianPackage(exe, info), std::nullopt);
  list("zz-second", exe + "\n");
  list("aa-first", exe + "\n");
  EXPECT_EQ(owningDebianPackage(exe, info), "aa-first");
}

TEST_F(OwningDebianPackage, NoDpkgOrNoFileMeansNoPackage) {
  list("ostrel-cli", exe + "\n");
  EXPECT_EQ(owningDebianPackage(exe, (root / "missing").string()), std::nullopt);
  EXPECT_EQ(owningDebianPackage((root / "usr/bin/gone").string(), info), std::nullopt);
}

TEST(PackageOfRunningExecutable, LooksUpThisProgram) {
  ostrel::testing::TempFolder folder;
  EXPECT_EQ(packageOfRunningExecutable(folder.str()), std::nullopt);
  folder.write("unit-tests.list", "/\n" + fs::read_symlink("/proc/self/exe").string() + "\n");
  EXPECT_EQ(packageOfRunningExecutable(folder.str()), "unit-tests");
}

}  // namespace
}  // namespace ostrel::platform
