#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "publication/contained_path.hpp"
#include "publication_test_support.hpp"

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

}  // namespace
}  // namespace ostrel::publication
