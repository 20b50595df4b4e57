#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "error.hpp"
#include "platform/self_upgrade.hpp"
#include "sys_zip_fixture.hpp"
#include "test_support.hpp"

namespace ostrel::platform {
namespace {

using sys::testing::makeZip;

using testing::readFile;

// Bytes of a real x86-64 executable of this machine.
std::string elfExecutable() { return readFile("/proc/self/exe").substr(0, 1 << 16); }

class InstallExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = (dir / "ostrel-cli").string();
    std::ofstream(exe) << "old build";
  }

  // Names in `dir` other than the executable and its previous copy.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name != "ostrel-cli" && name != ".ostrel-cli.old") names.push_back(name);
    }
    return names;
  }

  ostrel::testing::TempFolder folder;
  const std::filesystem::path& dir = folder.path();
  std::string exe;
};

TEST(PreviousExecutablePath, IsAHiddenSiblingEndingInOld) {
  EXPECT_EQ(previousExecutablePath("/usr/local/bin/ostrel-cli"), "/usr/local/bin/.ostrel-cli.old");
}

TEST_F(InstallExecutable, ReplacesTheExecutableAndKeepsThePreviousOne) {
  const std::string build = elfExecutable();
  installExecutableFromZip(makeZip({{"ostrel-cli", build, 0755}}), exe);
  EXPECT_EQ(readFile(exe), build);
  EXPECT_EQ(readFile(dir / ".ostrel-cli.old"), "old build");
  EXPECT_TRUE(leftovers().empty());

  // A second upgrade replaces the earlier previous copy.
  installExecutableFromZip(makeZip({{"renamed-in-archive", build + "2", 0755}}), exe);
  EXPECT_EQ(readFile(exe), build + "2");
  EXPECT_EQ(readFile(dir / ".ostrel-cli.old"), build);
}

TEST_F(InstallExecutable, RefusedDownloadsLeaveTheExecutableUntouched) {
  const std::string build = elfExecutable();
  std::string arm = build;
  arm[18] = static_cast<char>(183);  // e_machine = EM_AARCH64
  std::string object = build;
  object[16] = 1;  // e_type = ET_REL
  struct Case {
    std::vector<sys::testing::ZipEntry> entries;
    std::string error;
  };
  const std::string notElf =
      "the downloaded file is not an ELF x86-64 executable; the CLI was not changed";
  const Case cases[] = {
      {{{"bin/", "", 0755}, {"bin/ostrel-cli", build, 0755}}, "unexpected number of files"},
      {{}, "unexpected number of files"},
      {{{"ostrel-cli", "#!/bin/sh\necho hi\n", 0755}}, notElf},
      {{{"ostrel-cli", arm, 0755}}, notElf},
      {{{"ostrel-cli", object, 0755}}, notElf},
      {{{"ostrel-cli", build, 0644}}, notElf},
      {{{"ostrel-cli/", "", 0755}}, notElf},
      {{{"../ostrel-cli", build, 0755}}, ""},  // illegal path, message names the target
  };
  for (const auto& c : cases) {
    try {
      installExecutableFromZip(makeZip(c.entries), exe);
      ADD_FAILURE() << "installed";
    } catch (const Error& error) {
      if (c.error.empty()) {
        EXPECT_NE(std::string(error.what()).find(": illegal file path"), std::string::npos);
      } else {
        EXPECT_EQ(error.what(), c.error);
      }
    }
    EXPECT_EQ(readFile(exe), "old build");
    EXPECT_FALSE(std::filesystem::exists(dir / ".ostrel-cli.old"));
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(InstallExecutable, FailedFinalMoveRestoresThePreviousExecutable) {
  int calls = 0;
  auto failSecond = [&calls](const char* from, const char* to) {
    if (++calls == 2) {
      errno = EXDEV;
      return -1;
    }
    return std::rename(from, to);
  };
  try {
    installExecutableFromZip(makeZip({{"ostrel-cli", elfExecutable(), 0755}}), exe, failSecond);
    FAIL() << "installed";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("rename "), std::string::npos) << error.what();
  }
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(readFile(exe), "old build");
  EXPECT_FALSE(std::filesystem::exists(dir / ".ostrel-cli.old"));
  EXPECT_TRUE(leftovers().empty());
}

TEST(RunningExecutablePath, NamesThisProgram) {
  const std::string path = runningExecutablePath();
  EXPECT_EQ(std::filesystem::path(path).filename(), "unit_tests");
  EXPECT_TRUE(isElfX8664Executable(path));
}

}  // namespace
}  // namespace ostrel::platform
