/*
 * Tests how the list of app files to upload is gathered. getAppFiles uses git's listing when the
 * app folder is the top of a repository, filtered by filterRepositoryPaths. Otherwise it walks the
 * folder with walkAppFolder and leaves out what an enclosing repository ignores. A failing git
 * listing falls back to the walk. Each step prints notices to the given stream, and the tests
 * compare that text exactly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "error.hpp"
#include "publication/app_files.hpp"
#include "publication_test_support.hpp"

namespace ostrel::publication {
namespace {

using ostrel::testing::commitAll;
using ostrel::testing::run;
using ostrel::testing::TempFolder;
using Paths = std::vector<std::string>;

// These are the exact notice lines printed; the tests join them in the order they are expected.
const std::string kVenv =
    "INFO: Encountered virtual environment in app folder. The virtual environment folder is "
    "excluded from file upload\n";
const std::string kClient =
    "INFO: Encountered ostrel-cli in app folder. The ostrel-cli is excluded from file upload\n";
const std::string kRepo = "INFO: Repository detected, respecting gitignore.\n";
const std::string kNoRepo = "INFO: No repository detected, using filesystem.\n";
const std::string kFallback =
    "WARNING: obtaining files using git failed, fall back to filesystem.\n";

TEST(AppFiles, RepositoryListingDropsTopLevelVenvAndClientOnly) {
  struct Case {
    Paths in;
    Paths kept;
    std::string notices;
  };
  // Only a first path segment of venv or the client name is dropped, and nested or longer names
  // stay. All paths under venv give one notice together, while ostrel-cli.exe and ostrel-cli each
  // print their own.
  for (const Case& c : {
           Case{{"a.py", "venv/x", "venv/y", "ostrel-cli"}, {"a.py"}, kVenv + kClient},
           Case{{"venv", "ostrel-cli.exe", "ostrel-cli", "b"}, {"b"}, kVenv + kClient + kClient},
           Case{{"sub/venv/file", "tools/ostrel-cli", "venvs/a", "ostrel-cli2"},
                {"sub/venv/file", "tools/ostrel-cli", "venvs/a", "ostrel-cli2"},
                ""},
       }) {
    std::ostringstream out;
    EXPECT_EQ(filterRepositoryPaths(c.in, out), c.kept);
    EXPECT_EQ(out.str(), c.notices);
  }
}

TEST(AppFiles, FolderWalkIsDepthFirstInByteOrderWithoutFollowingLinks) {
  TempFolder app;
  app.write("app.py", "");
  app.write("B.txt", "");
  app.write("a/z.py", "");
  app.write("a/b/c.py", "");
  app.write(".hidden", "");
  app.write("sub/venv/file", "");
  app.write("venv/lib/site/x.py", "");
  app.write("ostrel-cli", "");
  ::mkdir((app.path() / "empty").c_str(), 0755);
  ASSERT_EQ(::symlink("a", (app.path() / "link-to-folder").c_str()), 0);
  std::ostringstream out;
  // Byte order puts '.' and then capitals before lowercase, so .hidden and B.txt lead. The empty
  // folder adds nothing, and the folder link is listed itself and not entered. ostrel-cli sorts
  // before venv, so the client notice comes first.
  EXPECT_EQ(walkAppFolder(app.str(), out), (Paths{".hidden", "B.txt", "a/b/c.py", "a/z.py",
                                                  "app.py", "link-to-folder", "sub/venv/file"}));
  // venv, venv/lib and venv/lib/site each print the notice.
  EXPECT_EQ(out.str(), kClient + kVenv + kVenv + kVenv);
}

TEST(AppFiles, MissingOrUnreadableFolderEndsTheWalk) {
  TempFolder app;
  std::ostringstream out;
  EXPECT_THROW(walkAppFolder(app.str() + "/missing", out), Error);
  // As root the locked folder would still be read and no error raised, so the rest is skipped.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  app.write("locked/f.py", "");
  ::chmod((app.path() / "locked").c_str(), 0);
  // Mode 0 on a subfolder makes the whole walk fail rather than skip that folder. The mode is
  // restored afterwards so the folder can be deleted.
  EXPECT_THROW(walkAppFolder(app.str(), out), Error);
  ::chmod((app.path() / "locked").c_str(), 0755);
}

TEST(AppFiles, RepositoryGivesCommittedFilesOnlyInTreeOrder) {
  TempFolder app;
  app.write("main.py", "");
  app.write("lib/util.py", "");
  app.write("lib-a.py", "");
  app.write(".gitignore", "ignored.log\n");
  app.write("venv/bin/python", "");
  // Files written after the commit stay out of git's listing, ignored or not, while the committed
  // symlink is listed like a file.
  commitAll(app.path());
  app.write("ignored.log", "");
  app.write("untracked.py", "");
  ASSERT_EQ(::symlink("main.py", (app.path() / "link.py").c_str()), 0);
  run(app.path(), "git add link.py && git commit -q -m link");
  std::ostringstream out;
  // A sub-tree sorts as if its name ended in '/': lib-a.py before lib/.
  EXPECT_EQ(getAppFiles(app.str(), out),
            (Paths{".gitignore", "lib-a.py", "lib/util.py", "link.py", "main.py"}));
  // venv/bin/python is committed yet dropped, with its notice.
  EXPECT_EQ(out.str(), kRepo + kVenv);
}

TEST(AppFiles, SubmoduleFilesFollowTheMainRepository) {
  TempFolder outer;
  TempFolder app;
  outer.write("common/util.py", "");
  commitAll(outer.path() / "common");
  app.write("z.py", "");
  commitAll(app.path());
  run(app.path(), "git -c protocol.file.allow=always submodule add -q '" +
                      (outer.path() / "common").string() + "' libs/common && git commit -q -m sub");
  std::ostringstream out;
  // Submodule files come after the main repository's and carry the submodule path; the notice has
  // two spaces before the path.
  EXPECT_EQ(getAppFiles(app.str(), out), (Paths{".gitmodules", "z.py", "libs/common/util.py"}));
  EXPECT_EQ(out.str(), kRepo + "INFO: submodule detected:  libs/common\n");
}

TEST(AppFiles, FailingRepositoryListingFallsBackToTheFolderWalk) {
  // No commit yet: the walk leaves out the .git folder and what git ignores.
  TempFolder fresh;
  fresh.write("a.py", "");
  fresh.write(".gitignore", ".env\nbuild/\n*.log\n!keep.log\n");
  fresh.write(".env", "TOKEN=x");
  fresh.write("build/out.bin", "");
  fresh.write("sub/debug.log", "");
  fresh.write("sub/keep.log", "");
  fresh.write("vendor/lib/.git/config", "[remote]");  // a nested repository's storage
  fresh.write("vendor/lib/x.py", "");
  fresh.write("vendor/mod/.git", "gitdir: ../../.git/modules/mod");
  run(fresh.path(), "git init -q .");
  std::ostringstream out;
  Paths files = getAppFiles(fresh.str(), out);
  // Three paths are left out: .env, build and sub/debug.log. The negated rule keeps sub/keep.log,
  // and the nested repository storage is dropped without being counted.
  EXPECT_EQ(out.str(), kRepo + kFallback +
                           "INFO: Left out 3 path(s) that git ignores; they are not uploaded.\n");
  EXPECT_EQ(files, (Paths{".gitignore", "a.py", "sub/keep.log", "vendor/lib/x.py"}));

  // A declared submodule that was never initialised.
  TempFolder outer;
  TempFolder app;
  outer.write("common/util.py", "");
  commitAll(outer.path() / "common");
  app.write("z.py", "");
  commitAll(app.path());
  // After deinit and the removal of the module storage, git's listing fails, so only the
  // repository notice, the fallback warning and z.py are checked.
  run(app.path(),
      "git -c protocol.file.allow=always submodule add -q '" + (outer.path() / "common").string() +
          "' libs/common && git commit -q -m sub && git submodule deinit -q -f libs/common"
          " && rm -rf .git/modules");
  std::ostringstream out2;
  files = getAppFiles(app.str(), out2);
  EXPECT_EQ(out2.str().substr(0, kRepo.size()), kRepo);
  EXPECT_NE(out2.str().find(kFallback), std::string::npos);
  EXPECT_TRUE(std::find(files.begin(), files.end(), "z.py") != files.end());
}

TEST(AppFiles, FolderInsideARepositoryIsWalked) {
  TempFolder repo;
  repo.write("app/main.py", "");
  repo.write("app/notes.txt", "");
  commitAll(repo.path());
  repo.write("app/untracked.py", "");
  std::ostringstream out;
  // A subfolder of a work tree is not treated as a repository, so untracked files are walked in
  // too.
  EXPECT_EQ(getAppFiles(repo.str() + "/app", out), (Paths{"main.py", "notes.txt", "untracked.py"}));
  EXPECT_EQ(out.str(), kNoRepo);
}

TEST(AppFiles, AppInsideAWorkTreeLeavesOutWhatItsRepositoryIgnores) {
  TempFolder repo;
  repo.write(".gitignore", "secret.env\n*.log\n");
  repo.write("apps/.gitignore", "*.tmp\n");
  repo.write("apps/web/.gitignore", "build/\n");
  repo.write("apps/web/app.py", "");
  repo.write("apps/web/forced.log", "");
  commitAll(repo.path());
  TempFolder home;
  const std::string excludes = home.write("excludes", "*.swp\n");
  run(repo.path(),
      "git add -f apps/web/forced.log && git commit -q -m forced && git config "
      "core.excludesFile '" +
          excludes + "'");
  repo.write(".git/info/exclude", "notes.txt\n");
  for (const char* name : {"secret.env", "debug.log", "x.tmp", "notes.txt", "a.swp",
                           "build/out.bin", "lib/util.py", "lib/trace.log", "new.py"}) {
    repo.write(std::string("apps/web/") + name, "");
  }
  repo.write("apps/web/vendor/.git/config", "[remote]");
  std::ostringstream out;
  // A file git tracks stays although a rule matches it.
  EXPECT_EQ(getAppFiles(repo.str() + "/apps/web", out),
            (Paths{".gitignore", "app.py", "forced.log", "lib/util.py", "new.py"}));
  // The seven come from every rule source: secret.env and debug.log from the root file, x.tmp from
  // apps, build from the app's own file, notes.txt from info/exclude, a.swp from
  // core.excludesFile, and lib/trace.log. The storage under vendor is not counted.
  EXPECT_EQ(out.str(),
            kNoRepo + "INFO: Left out 7 path(s) that git ignores; they are not uploaded.\n");
}

TEST(AppFiles, AnAppFolderTheRepositoryIgnoresKeepsOnlyWhatGitTracks) {
  TempFolder repo;
  repo.write(".gitignore", "scratch/\n");
  repo.write("scratch/app/tracked.py", "");
  commitAll(repo.path());
  run(repo.path(), "git add -f scratch/app/tracked.py && git commit -q -m tracked");
  repo.write("scratch/app/a.py", "");
  repo.write("scratch/app/lib/b.py", "");
  repo.write("scratch/other/a.py", "");
  std::ostringstream out;
  // Inside an ignored folder only the force-added file survives; a.py and lib are the two paths
  // left out.
  EXPECT_EQ(getAppFiles(repo.str() + "/scratch/app", out), (Paths{"tracked.py"}));
  EXPECT_EQ(out.str(),
            kNoRepo + "INFO: Left out 2 path(s) that git ignores; they are not uploaded.\n");

  std::ostringstream other;
  EXPECT_EQ(getAppFiles(repo.str() + "/scratch/other", other), Paths{});
  // A folder with nothing tracked gives an empty list, a warning naming the repository's canonical
  // path, and one left-out path.
  EXPECT_EQ(other.str(), kNoRepo + "WARNING: the repository at " +
                             std::filesystem::canonical(repo.path()).string() +
                             " ignores the app folder: none of its files are uploaded.\n" +
                             "INFO: Left out 1 path(s) that git ignores; they are not uploaded.\n");
}

TEST(AppFiles, FolderWalkNeverListsGitStorage) {
  TempFolder app;
  app.write(".git", "gitdir: /elsewhere");
  app.write("a.py", "");
  app.write("deps/x/.git/HEAD", "ref: refs/heads/main");
  app.write("deps/x/y.py", "");
  std::ostringstream out;
  // A .git file and a nested .git folder are both skipped without any notice.
  EXPECT_EQ(walkAppFolder(app.str(), out), (Paths{"a.py", "deps/x/y.py"}));
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace ostrel::publication
