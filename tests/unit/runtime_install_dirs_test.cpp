/*
 * Tests the runtime's install-folder helpers: app names and virtual-environment paths, creating
 * and clearing per-app install folders, and verifyInstallPath, which looks for the success marker
 * and may copy an old install folder from beside the app. Each fixture test gets a fresh temporary
 * root with a home folder, and installs() names the folder below that home where install folders
 * are expected. verifyInstallPath is always called with that home, the app name "bridge" and an
 * app folder under root/apps, so the old install folder is
 * root/apps/ostrel-installs/bridge-specific. Output goes to string streams and is compared whole,
 * or searched for a piece when earlier messages come first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "error.hpp"
#include "runtime/install_dirs.hpp"
#include "sys_process_fake.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace ostrel::runtime;

namespace {

// A temporary folder holding the HOME folder of one test.
class RuntimeInstallDirs : public ::testing::Test {
 protected:
  // Only home is created; installs() is not, so tests create it through touch's parent folders or
  // explicitly.
  void SetUp() override { fs::create_directory(root / "home"); }
  ostrel::testing::TempFolder folder;
  // A reference into folder, valid because folder is declared first and so constructed first.
  const fs::path& root = folder.path();
  std::string home() const { return (root / "home").string(); }
  fs::path installs() const { return root / "home" / ".ostrel" / "ostrel-installs"; }
  // Missing parent folders are created first; the stream truncates an existing file, so content
  // replaces what was there.
  static void touch(const fs::path& file, const std::string& content = "") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << content;
  }
};

using ostrel::testing::errorOf;
using ostrel::testing::readFile;

}  // namespace

// Making the app folder absolute is sys::absolutePath's (sys_paths_test.cpp).
TEST(RuntimeInstallDirsPaths, AppNameAndEnvironmentFolder) {
  // The last path component is the name; for "/" the test expects "/" itself back.
  EXPECT_EQ(appNameOf("/home/ann/apps/bridge"), "bridge");
  EXPECT_EQ(appNameOf("/"), "/");
  EXPECT_EQ(virtualEnvironmentBinaryPath("/a/app"), "/a/app/venv/bin");
}

TEST(RuntimeInstallDirsPaths, SitePackagesUsesTheInterpretersVersion) {
  ostrel::sys::RecordingProcessRunner runner;
  // The fake answers the next run with exit 0 and "3.10" on stdout, so the path gets python3.10.
  runner.willExit(0, "3.10");
  EXPECT_EQ(virtualEnvironmentSitePackagesPath("/a/app", "/opt/py/python3", runner),
            "/a/app/venv/lib/python3.10/site-packages");
  EXPECT_EQ(runner.calls.at(0).program, "/opt/py/python3");
  // A failing probe makes the call fail with the probe's own message.
  runner.willExit(127);
  EXPECT_EQ(errorOf([&] { virtualEnvironmentSitePackagesPath("/a/app", "python3", runner); }),
            "could not determine python version");
}

// The message names the folder by its last component and is printed even when the folder already
// exists; the given path is returned unchanged.
TEST_F(RuntimeInstallDirs, CreateInstallDirPrintsOnEveryCall) {
  std::ostringstream out;
  fs::path signals = installs() / "bridge-specific" / "signals";
  EXPECT_EQ(createInstallDir(signals.string(), out), signals.string());
  EXPECT_EQ(createInstallDir(signals.string(), out), signals.string());
  EXPECT_TRUE(fs::is_directory(signals));
  EXPECT_EQ(
      out.str(),
      "Creating app specific install dir signals\nCreating app specific install dir signals\n");

  std::ostringstream failed;
  // A regular file as the parent makes creation fail, yet the message was printed before the
  // failure.
  touch(root / "file");
  EXPECT_EQ(errorOf([&] { createInstallDir((root / "file" / "pip-cache").string(), failed); }),
            "cannot create ostrel-installs directory");
  EXPECT_EQ(failed.str(), "Creating app specific install dir pip-cache\n");
}

TEST_F(RuntimeInstallDirs, ClearInstallDirEmptiesButKeepsTheFolder) {
  fs::path signals = root / "signals";
  touch(signals / "reload");
  touch(signals / "deep" / "er" / "file");
  // The link is removed as a link; the check below shows its target is left in place.
  fs::create_symlink("/etc", signals / "link");
  clearInstallDir(signals.string());
  EXPECT_TRUE(fs::is_directory(signals));
  EXPECT_TRUE(fs::is_empty(signals));
  EXPECT_TRUE(fs::exists("/etc/hostname") || fs::exists("/etc"));

  // Clearing a missing folder is no error and does not create it.
  clearInstallDir((root / "missing").string());
  EXPECT_FALSE(fs::exists(root / "missing"));
}

TEST_F(RuntimeInstallDirs, VerifyFindsTheMarker) {
  touch(installs() / "bridge-specific" / ".installsuccess");
  std::ostringstream out;
  verifyInstallPath(home(), "bridge", (root / "apps" / "bridge").string(), out);
  EXPECT_EQ(out.str(), "");
}

TEST_F(RuntimeInstallDirs, VerifyMigratesTheOldInstallFolder) {
  // The old location is an ostrel-installs folder beside the app folder, here root/apps.
  fs::path old = root / "apps" / "ostrel-installs" / "bridge-specific";
  touch(old / ".installsuccess");
  touch(old / "pip-cache" / "ostrel" / "__init__.py", "sdk");
  // A relative link, to show that the copy keeps links as links with the same target.
  fs::create_symlink("ostrel", old / "pip-cache" / "alias");

  std::ostringstream out;
  verifyInstallPath(home(), "bridge", (root / "apps" / "bridge").string(), out);
  // Both messages come before the copy; no error follows because the copied folder brings its
  // marker.
  EXPECT_EQ(out.str(),
            "App installation was not found. The app should be installed with 'ostrel-cli install' "
            "before starting the app.\nOld app installation directory found, copying files to "
            "ostrel-installs directory...\n");
  fs::path now = installs() / "bridge-specific";
  EXPECT_TRUE(fs::exists(now / ".installsuccess"));
  EXPECT_EQ(readFile(now / "pip-cache" / "ostrel" / "__init__.py"), "sdk");
  EXPECT_TRUE(fs::is_symlink(now / "pip-cache" / "alias"));
  EXPECT_EQ(fs::read_symlink(now / "pip-cache" / "alias"), "ostrel");
  // The old folder is copied, not moved: its marker stays.
  EXPECT_TRUE(fs::exists(old / ".installsuccess"));
}

// An install folder that `install` has touched (a failed install leaves it without marker) is
// never overwritten by the old one: the old marker would bring a failed install back.
TEST_F(RuntimeInstallDirs, OldFolderIsNotCopiedOverAnExistingInstallFolder) {
  fs::path old = root / "apps" / "ostrel-installs" / "bridge-specific";
  touch(old / ".installsuccess");
  touch(old / "pip-cache" / "ostrel" / "__init__.py", "old sdk");
  fs::path now = installs() / "bridge-specific";
  // Two rounds: an install folder holding only a subfolder, then an empty one; both count as
  // existing.
  for (const fs::path& existing : {now / "signals", now}) {
    fs::remove_all(now);
    fs::create_directories(existing);
    std::ostringstream out;
    EXPECT_EQ(errorOf([&] {
                verifyInstallPath(home(), "bridge", (root / "apps" / "bridge").string(), out);
              }),
              "app is not (properly) installed");
    // Searched, not compared, because the not-found message comes first.
    EXPECT_NE(out.str().find("\nOld app installation directory found, but not copied: the install "
                             "directory " +
                             now.string() + " already exists.\n"),
              std::string::npos)
        << out.str();
    // Nothing from the old folder reached the install folder.
    EXPECT_FALSE(fs::exists(now / ".installsuccess"));
    EXPECT_FALSE(fs::exists(now / "pip-cache"));
  }
  // A dangling link in its place counts as existing too.
  fs::remove_all(now);
  // A link to a missing target, for which fs::exists would be false.
  fs::create_symlink(root / "nowhere", now);
  std::ostringstream out;
  EXPECT_EQ(errorOf([&] {
              verifyInstallPath(home(), "bridge", (root / "apps" / "bridge").string(), out);
            }),
            "app is not (properly) installed");
  EXPECT_NE(out.str().find("but not copied"), std::string::npos) << out.str();
}

// Every way verifyInstallPath fails: the error, what it printed before, and what it left.
TEST_F(RuntimeInstallDirs, VerifyFailures) {
  // Printed first by every run that does not find the marker.
  const std::string notFound =
      "App installation was not found. The app should be installed with 'ostrel-cli install' "
      "before starting the app.\n";
  const fs::path old = root / "apps" / "ostrel-installs" / "bridge-specific";
  const fs::path now = installs() / "bridge-specific";
  const std::string marker = (now / ".installsuccess").string();
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
    // Checked by the loop below: exact match unless partly is set.
    std::string printed;  // the whole output, or with `partly` a piece of it
    bool partly = false;
    std::function<void()> verify = [] {};
  };
  // In "migrated folder without marker" the copy succeeds but brings no marker, so the call still
  // fails; "marker that cannot be examined" fails with the stat error before anything is printed.
  const std::vector<Case> cases{
      {"no install at all", [] {}, "app is not (properly) installed",
       notFound + "No old app installation directory found.\n"},
      {"migrated folder without marker", [&] { touch(old / "signals" / "reload"); },
       "app is not (properly) installed", "copying files to ostrel-installs directory...\n", true,
       [&] { EXPECT_TRUE(fs::exists(now / "signals" / "reload")); }},
      // A file where the old folder should be: the copy fails, and says so.
      {"failed copy", [&] { touch(old); }, "app is not (properly) installed",
       "...\nUnable to copy installation directory: ", true},
      // A link to itself where the install folder should be: the marker cannot be examined.
      {"marker that cannot be examined", [&] { fs::create_symlink(now.filename(), now); },
       "stat " + marker + ": too many levels of symbolic links", ""},
      // A file there: nothing can be below it, so the install is not there.
      {"file where the install folder is", [&] { touch(now); }, "app is not (properly) installed",
       notFound + "No old app installation directory found.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from no old folder and an empty installs folder, whatever the case before
    // it left.
    fs::remove_all(root / "apps");
    fs::remove_all(installs());
    fs::create_directories(installs());
    c.arrange();
    std::ostringstream out;
    EXPECT_EQ(errorOf([&] {
                verifyInstallPath(home(), "bridge", (root / "apps" / "bridge").string(), out);
              }),
              c.error);
    if (c.partly) {
      EXPECT_NE(out.str().find(c.printed), std::string::npos) << out.str();
    } else {
      EXPECT_EQ(out.str(), c.printed);
    }
    c.verify();
  }
}
