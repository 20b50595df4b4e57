#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "error.hpp"
#include "sys/zip.hpp"
#include "sys_zip_fixture.hpp"
#include "test_support.hpp"

namespace ostrel::sys {
namespace {

using testing::makeZip;
using testing::ZipEntry;

class UnzipBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root / "dest");
    dest = (root / "dest").string();
  }

  ostrel::testing::TempFolder folder;
  const std::filesystem::path& root = folder.path();
  std::string dest;
};

TEST(CleanPath, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a//b/./c/", "/a/b/c"},
      {"/../x", "/x"},
      {"a/../../x", "../x"},
      {"", "."},
      {"/", "/"},
      {"./a/.", "a"},
      {"/a/b/..", "/a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cleanPath(in), out) << in;
}

TEST_F(UnzipBytes, ExtractsFilesAndFoldersInArchiveOrderWithTheirModes) {
  const std::string zip = makeZip(
      {{"bin/", "", 0755}, {"bin/tool", "#!/bin/sh\n", 0750}, {"deep/er/data.txt", "hello", 0640}});
  const auto targets = unzipBytes(zip, dest);
  EXPECT_EQ(targets, (std::vector<std::string>{dest + "/bin", dest + "/bin/tool",
                                               dest + "/deep/er/data.txt"}));
  EXPECT_EQ(ostrel::testing::readFile(dest + "/bin/tool"), "#!/bin/sh\n");
  EXPECT_EQ(ostrel::testing::readFile(dest + "/deep/er/data.txt"), "hello");
  struct stat info {};
  ASSERT_EQ(::stat((dest + "/bin/tool").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0750 & ~testing::currentUmask());
}

TEST_F(UnzipBytes, NamesThatLeaveTheDestinationAreRefused) {
  const std::pair<const char*, std::string> cases[] = {
      {"../evil", root.string() + "/evil"},
      {"a/../../evil", root.string() + "/evil"},
      {"./", dest},
      {"a/..", dest},
  };
  for (const auto& [name, target] : cases) {
    try {
      unzipBytes(makeZip({{name, "x", 0644}}), dest);
      ADD_FAILURE() << name << " was extracted";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), target + ": illegal file path") << name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(root / "evil"));
}

TEST_F(UnzipBytes, LeadingSlashLandsInside) {
  const auto targets = unzipBytes(makeZip({{"/etc/passwd-copy", "x", 0644}}), dest);
  EXPECT_EQ(targets, std::vector<std::string>{dest + "/etc/passwd-copy"});
  EXPECT_EQ(ostrel::testing::readFile(dest + "/etc/passwd-copy"), "x");
}

TEST_F(UnzipBytes, MalformedArchivesAndOversizedEntriesFail) {
  for (const std::string& bytes :
       {std::string(), std::string("PK\x03\x04garbage"), std::string("not a zip at all")}) {
    EXPECT_THROW(unzipBytes(bytes, dest), Error);
  }
  const std::string zip = makeZip({{"big", std::string(4096, 'a'), 0644}});
  EXPECT_THROW(unzipBytes(zip, dest, 1024), Error);
  EXPECT_NO_THROW(unzipBytes(zip, dest, 4096));
}

TEST_F(UnzipBytes, DoesNotWriteThroughSymbolicLinks) {
  std::filesystem::create_symlink(root / "outside", dest + "/link");
  EXPECT_THROW(unzipBytes(makeZip({{"link", "x", 0644}}), dest), Error);
  EXPECT_FALSE(std::filesystem::exists(root / "outside"));
}

}  // namespace
}  // namespace ostrel::sys
