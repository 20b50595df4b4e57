#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "publication/contained_path.hpp"
#include "publication_test_support.hpp"
#include "sys/system_error.hpp"

namespace ostrel::publication {
namespace {

using ostrel::testing::TempFolder;
namespace fs = std::filesystem;

TEST(ResolveInAppFolder, LinksAreFollowedOnlyWhileTheyStayInside) {
  TempFolder root;
  root.write("app/inner.txt", "inside");
  root.write("app/.git/config", "[remote] url = https://token@host/x");
  root.write("secret/credentials", "key");
  const fs::path app = root.path() / "app";
  const std::string realApp = realFolderPath(app.string());
  const std::string secret = realFolderPath((root.path() / "secret/credentials").string());
  fs::create_symlink("inner.txt", app / "same.txt");
  fs::create_symlink(app / "inner.txt", app / "absolute.txt");
  fs::create_symlink(root.path() / "secret/credentials", app / "leak.txt");
  fs::create_symlink("hop", app / "chain.txt");
  fs::create_symlink("../secret/credentials", app / "hop");
  fs::create_symlink("../secret", app / "lib");
  fs::create_symlink(".git/config", app / "config.txt");
  fs::create_symlink("missing", app / "dangling.txt");

  struct Case {
    std::string relative;
    std::string path;     // expected real path ("" when unresolvable)
    std::string refusal;  // expected refusal ("" when allowed)
  };
  // What may be read is named relative to the app folder, links resolved.
  EXPECT_EQ(resolveInAppFolder(realApp, "same.txt").inside, "inner.txt");
  EXPECT_EQ(resolveInAppFolder(realApp, "absolute.txt").inside, "inner.txt");
  EXPECT_EQ(resolveInAppFolder(realApp, "leak.txt").inside, "");
  EXPECT_EQ(resolveInAppFolder(realApp, "dangling.txt").resolveError, ENOENT);
  const std::string outside = "', outside the app folder";
  const Case cases[] = {
      {"inner.txt", realApp + "/inner.txt", ""},
      {"same.txt", realApp + "/inner.txt", ""},
      {"absolute.txt", realApp + "/inner.txt", ""},
      {"leak.txt", secret,
       "refusing to publish the symbolic link 'leak.txt': it resolves to '" + secret + outside},
      // Through a link inside the folder to one that leaves it: the whole chain counts.
      {"chain.txt", secret,
       "refusing to publish the symbolic link 'chain.txt': it resolves to '" + secret + outside},
      // A linked folder on the way is the link named.
      {"lib/credentials", secret,
       "refusing to publish the symbolic link 'lib': it resolves to '" +
           realFolderPath((root.path() / "secret").string()) + outside},
      {"config.txt", realApp + "/.git/config",
       "refusing to publish the symbolic link 'config.txt': it resolves to '" + realApp +
           "/.git/config', inside a repository's .git folder"},
      {"dangling.txt", "", ""},
  };
  for (const Case& c : cases) {
    ResolvedPath resolved = resolveInAppFolder(realApp, c.relative);
    EXPECT_EQ(resolved.path, c.path) << c.relative;
    EXPECT_EQ(resolved.refusal, c.refusal) << c.relative;
  }
}

// Between the check of a path and the open, the folder may change under the packer: a folder
// swapped for a link to outside, or a file for a FIFO. The open beneath the app folder's
// descriptor neither reads outside nor blocks.
TEST(OpenRegularFileInside, ReadsOnlyWhatWasCheckedWhenTheFolderChangesMeanwhile) {
  TempFolder root;
  root.write("app/lib/data.txt", "inside");
  root.write("app/plain.txt", "plain");
  root.write("secret/data.txt", "key");
  const fs::path app = root.path() / "app";
  const std::string realApp = realFolderPath(app.string());
  sys::UniqueFd folder(::open(realApp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);

  const ResolvedPath lib = resolveInAppFolder(realApp, "lib/data.txt");
  const ResolvedPath plain = resolveInAppFolder(realApp, "plain.txt");
  ASSERT_EQ(lib.inside, "lib/data.txt");
  ASSERT_EQ(plain.inside, "plain.txt");
  auto opened = openRegularFileInside(folder.get(), plain.inside, "shown");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status.st_size, 5);

  fs::rename(app / "lib", app / "lib.old");
  fs::create_symlink(root.path() / "secret", app / "lib");
  fs::remove(app / "plain.txt");
  ASSERT_EQ(::mkfifo((app / "plain.txt").c_str(), 0600), 0);

  try {
    openRegularFileInside(folder.get(), lib.inside, "/app/lib/data.txt");
    ADD_FAILURE() << "opened through a link";
  } catch (const sys::PathError& error) {
    EXPECT_EQ(std::string(error.what()),
              "open /app/lib/data.txt: too many levels of symbolic links");
  }
  EXPECT_FALSE(openRegularFileInside(folder.get(), plain.inside, "shown"));
}

}  // namespace
}  // namespace ostrel::publication
