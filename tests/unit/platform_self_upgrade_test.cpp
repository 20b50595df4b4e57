/*
 * Tests the self-upgrade of the CLI executable. installExecutableFromZip takes a zip holding one
 * x86-64 ELF executable, checks it, and runs it once with --help through a recording fake runner.
 * It then swaps it into the executable's path and keeps the prior file as a hidden ".old" sibling.
 * The InstallExecutable fixture gives each test a temporary folder with a text "old build" in
 * place of the client. Its SwapCalls hooks let tests fail or interrupt link, rename, fsync and
 * tree removal, to show that the path always holds a whole client and that nothing is left behind.
 * Helpers for the previous-copy name, the upgrade folder pattern and the running executable's path
 * are also checked.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "error.hpp"
#include "platform/self_upgrade.hpp"
#include "platform/upgrade_folder.hpp"
#include "sys/unique_fd.hpp"
#include "sys_process_fake.hpp"
#include "sys_zip_fixture.hpp"
#include "test_support.hpp"

namespace ostrel::platform {
namespace {

using sys::testing::makeZip;

using testing::errorOf;
using testing::readFile;

// The first 64 KiB of a real x86-64 executable of this machine (this one, hundreds of MiB with
// its sanitizers: read only what is needed, once).
const std::string& elfExecutable() {
  // The function-local static runs this lambda once, on the first call; every later call returns
  // the same string.
  static const std::string bytes = [] {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    std::string head(1 << 16, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Resizing to gcount keeps only the bytes actually read, so a file shorter than 64 KiB gives a
    // shorter string, not trailing zeros.
    head.resize(static_cast<size_t>(in.gcount()));
    return head;
  }();
  return bytes;
}

// Each test gets a fresh temporary folder whose "ostrel-cli" holds the text "old build"; tests
// compare against that text to prove the old client was not touched.
class InstallExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = (dir / "ostrel-cli").string();
    std::ofstream(exe) << "old build";
  }

  // Installs `zip` with a trial run that succeeds.
  void install(const std::string& zip, const SwapCalls& calls = systemSwapCalls()) {
    // Queues a zero exit for the next trial run, so only the checks around the trial decide the
    // outcome.
    runner.willExit(0);
    installExecutableFromZip(zip, exe, runner, messages, calls);
  }

  // Names in `dir` other than the executable and its previous copy.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      // A finished swap may leave only these two names; anything else, such as a temporary folder
      // or a staged file, counts as a leftover.
      if (name != "ostrel-cli" && name != ".ostrel-cli.old") names.push_back(name);
    }
    return names;
  }

  ostrel::testing::TempFolder folder;
  // Initialised from folder, which is declared above it and so is constructed first; swapping the
  // two declarations would read an unbuilt folder.
  const std::filesystem::path& dir = folder.path();
  std::string exe;
  sys::RecordingProcessRunner runner;
  std::ostringstream messages;
};

TEST(PreviousExecutablePath, IsAHiddenSiblingEndingInOld) {
  EXPECT_EQ(previousExecutablePath("/usr/local/bin/ostrel-cli"), "/usr/local/bin/.ostrel-cli.old");
}

TEST_F(InstallExecutable, ReplacesTheExecutableAndKeepsThePreviousOne) {
  const std::string build = elfExecutable();
  install(makeZip({{"ostrel-cli", build, 0755}}));
  EXPECT_EQ(readFile(exe), build);
  EXPECT_EQ(readFile(dir / ".ostrel-cli.old"), "old build");
  EXPECT_TRUE(leftovers().empty());

  // A second upgrade replaces the earlier previous copy; the entry's name does not matter.
  install(makeZip({{"previous", build + "2", 0755}}));
  EXPECT_EQ(readFile(exe), build + "2");
  // The previous copy now holds the first upgrade's build, so each upgrade overwrites ".old"
  // rather than keeping older copies.
  EXPECT_EQ(readFile(dir / ".ostrel-cli.old"), build);
}

TEST_F(InstallExecutable, TheNewFileRunsWithHelpBeforeItIsInstalled) {
  install(makeZip({{"ostrel-cli", elfExecutable(), 0755}}));
  ASSERT_EQ(runner.calls.size(), 1u);
  const sys::ProcessSpec& trial = runner.calls[0];
  // Run where it was extracted, beside the executable, with that folder as its home.
  const std::filesystem::path program(trial.program);
  // The program's grandparent is dir: it was extracted into a subfolder of the executable's
  // folder, and HOME below is that subfolder.
  EXPECT_EQ(program.parent_path().parent_path(), dir);
  EXPECT_EQ(program.filename(), "ostrel-cli");
  EXPECT_EQ(trial.args, std::vector<std::string>{"--help"});
  EXPECT_EQ(
      trial.env,
      (std::vector<std::pair<std::string, std::string>>{{"HOME", program.parent_path().string()}}));
  // The trial may run for at most 10 seconds, with all three streams discarded.
  EXPECT_EQ(trial.timeLimit, std::chrono::seconds(10));
  EXPECT_EQ(trial.stdinMode, sys::Stream::Discard);
  EXPECT_EQ(trial.stdoutMode, sys::Stream::Discard);
  EXPECT_EQ(trial.stderrMode, sys::Stream::Discard);
  EXPECT_EQ(trial.afterStopSignal, sys::AfterStopSignal::EndClient);
  // Nothing has vouched for the download yet: the client's credentials stay with the client.
  for (const char* name : {"OSTREL_ENV", "OSTREL_DEV", "OSTREL_TOKEN"}) {
    // Each credential variable must be listed in removedEnv, so the trial run starts without it.
    EXPECT_NE(std::find(trial.removedEnv.begin(), trial.removedEnv.end(), name),
              trial.removedEnv.end())
        << name;
  }
  // A trial that succeeds prints nothing.
  EXPECT_EQ(messages.str(), "");
}

TEST_F(InstallExecutable, AFailedTrialRunLeavesTheExecutableUntouched) {
  // Builds a result for each way a trial can end; the install error wraps result.error in
  // parentheses.
  const auto ended = [](sys::ProcessResult::Outcome outcome, int code, std::string error) {
    sys::ProcessResult result;
    result.outcome = outcome;
    result.exitCode = code;
    result.error = std::move(error);
    return result;
  };
  using Outcome = sys::ProcessResult::Outcome;
  const sys::ProcessResult results[] = {
      ended(Outcome::Exited, 1, "exit status 1"),
      ended(Outcome::Signalled, 11, "signal: segmentation fault"),
      ended(Outcome::TimedOut, -1, "timed out after 10 s"),
      ended(Outcome::NotStarted, -1, "cannot start x: exec format error"),
  };
  for (const auto& result : results) {
    runner.willReturn(result);
    EXPECT_EQ(
        errorOf([&] {
          installExecutableFromZip(makeZip({{"ostrel-cli", elfExecutable(), 0755}}), exe, runner,
                                   messages);
        }),
        "the downloaded executable does not run (" + result.error + "); the CLI was not changed");
    EXPECT_EQ(readFile(exe), "old build");
    // No ".old" file means the swap never began.
    EXPECT_FALSE(std::filesystem::exists(dir / ".ostrel-cli.old"));
    EXPECT_TRUE(leftovers().empty());
  }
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
  // A directory entry plus a file, two files, or no entry at all break the one-entry rule; a
  // script, another machine, a relocatable object, a mode without execute bits and a lone
  // directory entry all fail the ELF check.
  const Case cases[] = {
      {{{"bin/", "", 0755}, {"bin/ostrel-cli", build, 0755}}, "unexpected number of files"},
      {{{"ostrel-cli", build, 0755}, {"../../evil", build, 0755}}, "unexpected number of files"},
      {{}, "unexpected number of files"},
      {{{"ostrel-cli", "#!/bin/sh\necho hi\n", 0755}}, notElf},
      {{{"ostrel-cli", arm, 0755}}, notElf},
      {{{"ostrel-cli", object, 0755}}, notElf},
      {{{"ostrel-cli", build, 0644}}, notElf},
      {{{"ostrel-cli/", "", 0755}}, notElf},
      {{{"../ostrel-cli", build, 0755}}, ""},  // illegal path, message names the target
  };
  for (const auto& c : cases) {
    // Nothing is run: the checks before the trial run refuse the download.
    const std::string error =
        errorOf([&] { installExecutableFromZip(makeZip(c.entries), exe, runner, messages); });
    // Only the suffix is compared here, since the message begins with a path.
    if (c.error.empty()) {
      EXPECT_NE(error.find(": illegal file path"), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(readFile(exe), "old build");
    EXPECT_FALSE(std::filesystem::exists(dir / ".ostrel-cli.old"));
    EXPECT_TRUE(leftovers().empty());
  }
  // Across all cases the runner was never called.
  EXPECT_TRUE(runner.calls.empty());
}

// A signal or a crash can end the client between any two steps of the swap; whichever step it
// was, the executable's path holds a complete client, the old one or the new one.
TEST_F(InstallExecutable, TheExecutablePathHoldsAClientAtEveryStep) {
  const std::string build = elfExecutable();
  struct Interrupted {};
  // Each round resets the old build, then throws at the stopAt-th call of link or rename, from the
  // first to the fourth.
  for (int stopAt = 1; stopAt <= 4; ++stopAt) {
    std::ofstream(exe, std::ios::trunc) << "old build";
    std::filesystem::remove(dir / ".ostrel-cli.old");
    int step = 0;
    std::vector<std::string> seen;
    const auto observe = [&]() {
      seen.push_back(readFile(exe));
      // The throw leaves installExecutableFromZip before the real call runs, like a kill between
      // two steps; the contents seen just before each step are recorded.
      if (++step == stopAt) throw Interrupted{};
    };
    SwapCalls calls = systemSwapCalls();
    calls.link = [&](const char* from, const char* to) {
      observe();
      return ::link(from, to);
    };
    calls.rename = [&](const char* from, const char* to) {
      observe();
      return ::rename(from, to);
    };
    try {
      install(makeZip({{"ostrel-cli", build, 0755}}), calls);
    } catch (const Interrupted&) {
    }
    // Records the path's contents after the interruption as well.
    seen.push_back(readFile(exe));
    for (const std::string& content : seen) {
      EXPECT_TRUE(content == "old build" || content == build) << "interrupted at step " << stopAt;
    }
  }
}

TEST_F(InstallExecutable, AFailedFinalMoveLeavesTheExecutableAsItWas) {
  SwapCalls calls = systemSwapCalls();
  // Only the final move onto the executable's path fails, with EXDEV; every other rename goes
  // through.
  calls.rename = [](const char* from, const char* to) {
    if (std::string(to).ends_with("/ostrel-cli")) {
      errno = EXDEV;
      return -1;
    }
    return ::rename(from, to);
  };
  const std::string error = errorOf([&] {
    install(makeZip({{"ostrel-cli", elfExecutable(), 0755}}), calls);
  });
  EXPECT_TRUE(error.starts_with("rename ")) << error;
  EXPECT_TRUE(error.ends_with(": invalid cross-device link")) << error;
  EXPECT_EQ(readFile(exe), "old build");
  // The previous copy already exists and holds the old build, so it is made before the final move
  // and survives that move failing.
  EXPECT_EQ(readFile(dir / ".ostrel-cli.old"), "old build");
  EXPECT_TRUE(leftovers().empty());
}

// Once the new file has the executable's path the upgrade has happened: what fails after that
// is told as a warning, and the command succeeds.
TEST_F(InstallExecutable, FailuresAfterTheFinalRenameAreWarnings) {
  struct Case {
    const char* what;
    bool failFlush;
    bool failRemoval;
    // Each expected warning is matched as a line prefix, because the rest of the line carries
    // paths and error texts.
    std::vector<std::string> warnings;  // beginnings of the warning lines
  };
  const Case cases[] = {
      {"flush", true, false, {"WARNING: the new CLI is in place, but " + dir.string() + "/"}},
      {"removal", false, true, {"WARNING: the new CLI is in place, but the temporary folder "}},
      {"both",
       true,
       true,
       {"WARNING: the new CLI is in place, but " + dir.string() + "/",
        "WARNING: the new CLI is in place, but the temporary folder "}},
  };
  for (const auto& c : cases) {
    std::ofstream(exe, std::ios::trunc) << "old build";
    messages.str("");
    bool renamed = false;
    SwapCalls calls = systemSwapCalls();
    // renamed tracks whether the latest rename targeted the executable, so only the fsync calls
    // after the final move fail.
    calls.rename = [&renamed](const char* from, const char* to) {
      renamed = std::string(to).ends_with("/ostrel-cli");
      return ::rename(from, to);
    };
    calls.fsync = [&](int fd) {
      if (renamed && c.failFlush) {
        errno = EIO;
        return -1;
      }
      return ::fsync(fd);
    };
    // The replacement never removes anything; it either throws or returns.
    calls.removeTree = [&](const std::string&) {
      if (c.failRemoval) throw Error("remove: device or resource busy");
    };
    const std::string build = elfExecutable();
    EXPECT_EQ(errorOf([&] {
                install(makeZip({{"ostrel-cli", build, 0755}}), calls);
              }),
              "")
        << c.what;
    EXPECT_EQ(readFile(exe), build) << c.what;
    EXPECT_EQ(readFile(dir / ".ostrel-cli.old"), "old build") << c.what;
    std::vector<std::string> lines;
    std::istringstream text(messages.str());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // One warning line per failed step, the flush warning before the removal warning.
    ASSERT_EQ(lines.size(), c.warnings.size()) << c.what << ": " << messages.str();
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with(c.warnings[i])) << lines[i];
    }
  }
  // After the loop, messages holds the "both" case; its flush warning names the folder with a
  // trailing slash and the errno text.
  EXPECT_NE(messages.str().find("(fsync " + dir.string() + "/: input/output error)"),
            std::string::npos)
      << messages.str();
}

// A killed upgrade leaves its temporary folder; the next one removes it, and nothing else: not a
// folder of another user, not one a running upgrade holds, not what a link names, not a name of
// another pattern.
TEST_F(InstallExecutable, LeftoversOfKilledUpgradesAreRemovedByTheNext) {
  namespace fs = std::filesystem;
  // A folder outside dir that the links inside the removed folders point at; its "keep" file and
  // its bare-prefix folder must survive the cleanup.
  const ostrel::testing::TempFolder elsewhere;
  const fs::path outside = elsewhere.path();
  fs::create_directory(outside / ".ostrel-upgrade-");
  std::ofstream(outside / "keep") << "x";
  // Each folder nests a file and a directory symlink to outside, so the removal has to delete the
  // link itself without following it.
  const auto makeFolder = [&](const std::string& name) {
    fs::create_directories(dir / name / "sub");
    std::ofstream(dir / name / "sub" / "file") << "x";
    fs::create_directory_symlink(outside, dir / name / "sub" / "link");
    return dir / name;
  };
  makeFolder(".ostrel-upgrade-a1B2c3");
  makeFolder(".ostrel-upgrade-zzzzzz");
  const fs::path held = makeFolder(".ostrel-upgrade-held00");
  // An exclusive flock on the folder's descriptor marks it as held by a running upgrade; holder
  // keeps it locked until the test ends.
  const sys::UniqueFd holder(::open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  // Must survive: a held folder, a symlink, a regular file, a name one character too long, a name
  // with a dash, and the bare prefix.
  std::vector<std::string> kept = {".ostrel-upgrade-held00", ".ostrel-upgrade-link00",
                                   ".ostrel-upgrade-file00", ".ostrel-upgrade-long000",
                                   ".ostrel-upgrade-ab-123", ".ostrel-upgrade-"};
  fs::create_directory_symlink(outside, dir / ".ostrel-upgrade-link00");
  std::ofstream(dir / ".ostrel-upgrade-file00") << "x";
  makeFolder(".ostrel-upgrade-long000");
  makeFolder(".ostrel-upgrade-ab-123");
  makeFolder(".ostrel-upgrade-");
  // Only root can give a folder to another owner with lchown, so that case is added only when
  // running as root.
  if (::geteuid() == 0) {
    const fs::path foreign = makeFolder(".ostrel-upgrade-other0");
    ASSERT_EQ(::lchown(foreign.c_str(), 4242, 4242), 0);
    kept.push_back(".ostrel-upgrade-other0");
  }
  // Sorted on both sides because the directory iteration order is unspecified.
  std::sort(kept.begin(), kept.end());

  install(makeZip({{"ostrel-cli", elfExecutable(), 0755}}));
  std::vector<std::string> names = leftovers();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, kept);
  EXPECT_TRUE(fs::exists(outside / "keep"));
  EXPECT_TRUE(fs::exists(outside / ".ostrel-upgrade-"));
  // The cleanup prints nothing.
  EXPECT_EQ(messages.str(), "");
}

TEST(UpgradeFolderName, IsThePrefixAndSixLettersOrDigits) {
  // Only the exact prefix followed by six ASCII letters or digits matches; five or seven
  // characters, a slash, a dot, a missing leading dot, or multi-byte characters are refused.
  const std::pair<const char*, bool> cases[] = {
      {".ostrel-upgrade-a1B2c3", true},
      {".ostrel-upgrade-000000", true},
      {".ostrel-upgrade-a1B2c", false},
      {".ostrel-upgrade-a1B2c34", false},
      {".ostrel-upgrade-a1/2c3", false},
      {".ostrel-upgrade-a1.2c3", false},
      {"ostrel-upgrade-a1B2c3", false},
      {".ostrel-upgrade-\xc3\xa9"
       "abcd",
       false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(isUpgradeFolderName(name), expected) << name;
}

TEST_F(InstallExecutable, WithoutHardLinksThePreviousExecutableIsCopied) {
  struct Case {
    int linkError;
    std::string error;  // "" when the copy serves
  };
  const Case cases[] = {
      {EPERM, ""}, {EXDEV, ""}, {EOPNOTSUPP, ""}, {EMLINK, ""}, {EACCES, "permission denied"}};
  for (const auto& c : cases) {
    std::ofstream(exe, std::ios::trunc) << "old build";
    // An unusual mode, 0751, so the test can check that the copy keeps it.
    std::filesystem::permissions(exe, std::filesystem::perms(0751));
    std::filesystem::remove(dir / ".ostrel-cli.old");
    SwapCalls calls = systemSwapCalls();
    calls.link = [&c](const char*, const char*) {
      errno = c.linkError;
      return -1;
    };
    const std::string build = elfExecutable();
    const std::string error = errorOf([&] {
      install(makeZip({{"ostrel-cli", build, 0755}}), calls);
    });
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(readFile(exe), build);
      EXPECT_EQ(readFile(dir / ".ostrel-cli.old"), "old build");
      EXPECT_EQ(testing::modeOf(dir / ".ostrel-cli.old"), 0751u);
    } else {
      // The failure names link and the errno text, and neither the executable nor ".old" has
      // changed.
      EXPECT_TRUE(error.starts_with("link ") && error.ends_with(": " + c.error)) << error;
      EXPECT_EQ(readFile(exe), "old build");
      EXPECT_FALSE(std::filesystem::exists(dir / ".ostrel-cli.old"));
    }
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST(RunningExecutablePath, NamesThisProgram) {
  const std::string path = runningExecutablePath();
  // The test binary is called unit_tests, and its own file passes the ELF check.
  EXPECT_EQ(std::filesystem::path(path).filename(), "unit_tests");
  EXPECT_TRUE(isElfX8664Executable(path));
}

}  // namespace
}  // namespace ostrel::platform
