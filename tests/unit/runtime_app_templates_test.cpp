/*
 * Tests the embedded app templates. templateTree turns flat EmbeddedFile path and bytes pairs
 * under a root folder into an ordered list of TemplateEntry items. copyAppFiles writes such a tree
 * into a target folder and pins the SDK version in every requirements.txt through
 * replaceSDKPlaceholder. The copy is checked for content, for permission bits under the process
 * umask, and for writing nothing when a target name already exists.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "error.hpp"
#include "runtime/app_templates.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace ostrel;
using namespace ostrel::runtime;

namespace {

// Folders get a trailing "/" so a whole expected order fits in one list, e.g. the folder "t/app"
// prints as "t/app/".
std::vector<std::string> paths(const std::vector<TemplateEntry>& tree) {
  std::vector<std::string> out;
  for (const auto& e : tree) out.push_back(e.path + (e.isFolder ? "/" : ""));
  return out;
}

using ostrel::testing::modeOf;
using ostrel::testing::readFile;
using ostrel::testing::TempFolder;

}  // namespace

// "other/x.txt" lies outside the root and must not appear. Each folder comes right before its
// contents, e.g. "t/app/", "t/app/__init__.py", "t/app/z/".
TEST(TemplateTree, WalksDepthFirstFoldersBeforeContentsNamesInByteOrder) {
  // "app" sorts before "app.py" as a name although "app/..." sorts after "app.py" as a path;
  // upper case and "_" sort before lower case.
  const EmbeddedFile files[] = {
      {"other/x.txt", "x"},        {"t/app.py", "1"},
      {"t/app/__init__.py", ""},   {"t/app/z/controller.py", "2"},
      {"t/README.md", ""},         {"t/_text.py", ""},
      {"t/tests/__init__.py", ""}, {"t/ostrel.config.toml", ""},
      {"t/ostrel-logo.png", ""},
  };
  EXPECT_EQ(paths(templateTree(files, "t")),
            (std::vector<std::string>{"t/", "t/README.md", "t/_text.py", "t/app/",
                                      "t/app/__init__.py", "t/app/z/", "t/app/z/controller.py",
                                      "t/app.py", "t/ostrel-logo.png", "t/ostrel.config.toml",
                                      "t/tests/", "t/tests/__init__.py"}));
  // An unknown root throws instead of giving an empty tree.
  EXPECT_THROW(templateTree(files, "missing"), Error);
}

// These lists fix the file set of both built-in templates. Adding or renaming a template file
// means changing them.
TEST(TemplateTree, EmbeddedSimpleAndTreeTemplates) {
  EXPECT_EQ(paths(templateTree(simpleTemplate)),
            (std::vector<std::string>{"simple/", "simple/CHANGELOG.md", "simple/README.md",
                                      "simple/app.py", "simple/ostrel.config.toml",
                                      "simple/requirements.txt", "simple/tests/",
                                      "simple/tests/__init__.py"}));
  EXPECT_EQ(paths(templateTree(treeTemplate)),
            (std::vector<std::string>{
                "tree/", "tree/CHANGELOG.md", "tree/README.md", "tree/app/", "tree/app/__init__.py",
                "tree/app/my_entity_type/", "tree/app/my_entity_type/__init__.py",
                "tree/app/my_entity_type/controller.py", "tree/app/my_folder/",
                "tree/app/my_folder/__init__.py", "tree/app/my_folder/controller.py",
                "tree/ostrel.config.toml", "tree/requirements.txt", "tree/tests/",
                "tree/tests/__init__.py"}));
}

TEST(TemplateTree, EmbeddedBytesMatchTheSourceFiles) {
  // The build embeds templates/ byte for byte, binary files included.
  const fs::path root = OSTREL_TEMPLATES_SOURCE_DIR;
  int files = 0;
  for (const EmbeddedFile& f : embeddedTemplateFiles()) {
    EXPECT_EQ(f.bytes, readFile(root / f.path)) << f.path;
    ++files;
  }
  int onDisk = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // .pyc files on disk are not counted, so cache files beside the templates do not break the
    // count.
    if (e.is_regular_file() && e.path().extension() != ".pyc") ++onDisk;
  }
  // Equal counts plus the per-file byte checks mean no regular file on disk is left out of the
  // embedding.
  EXPECT_EQ(files, onDisk);
}

TEST(ReplaceSDKPlaceholder, ReplacesOnlyTheFirstOccurrenceVerbatim) {
  struct Case {
    std::string in, version, want;
  };
  // The second case shows a later "X.X.X" is kept. The last shows an empty version replaces the
  // placeholder with nothing.
  const Case cases[] = {
      {"# ostrel==X.X.X\n", "14.1.0", "# ostrel==14.1.0\n"},
      {"# ostrel==X.X.X\n# X.X.X\n", "v2.0.0", "# ostrel==v2.0.0\n# X.X.X\n"},
      {"nothing here\n", "1.0.0", "nothing here\n"},
      {"X.X.X", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(replaceSDKPlaceholder(c.in, c.version), c.want) << c.in;
}

TEST(CopyAppFiles, CopiesTreeWithModesAndPinsOnlyRequirements) {
  TempFolder dir;
  const EmbeddedFile files[] = {
      {"t/requirements.txt", "# ostrel==X.X.X\n"},
      {"t/notes.txt", "X.X.X stays\n"},
      {"t/sub/requirements.txt", "# ostrel==X.X.X\n"},
      {"t/sub/logo.png", std::string_view("\x89PNG\0\x01", 6)},
  };
  // Both requirements.txt files are pinned, the nested one too. The same placeholder in notes.txt
  // stays as written.
  copyAppFiles(templateTree(files, "t"), dir.path(), "14.1.0");

  EXPECT_EQ(readFile(dir.path() / "requirements.txt"), "# ostrel==14.1.0\n");
  EXPECT_EQ(readFile(dir.path() / "sub/requirements.txt"), "# ostrel==14.1.0\n");
  EXPECT_EQ(readFile(dir.path() / "notes.txt"), "X.X.X stays\n");
  EXPECT_EQ(readFile(dir.path() / "sub/logo.png"), std::string("\x89PNG\0\x01", 6));
  // umask can only be read by setting it. The call sets 0, returns the old mask, and the second
  // call puts it back.
  const auto umask = [] {
    mode_t m = ::umask(0);
    ::umask(m);
    return unsigned(m);
  }();
  // Folders are made 0744 and files 0600, less the umask bits. For example, umask 077 gives 0700
  // for the folder.
  EXPECT_EQ(modeOf(dir.path() / "sub"), 0744u & ~umask);
  EXPECT_EQ(modeOf(dir.path() / "notes.txt"), 0600u & ~umask);
}

TEST(CopyAppFiles, WritesNothingWhenAnyTargetExists) {
  struct Case {
    std::vector<std::pair<const char*, bool>> existing;  // made before the copy; true: folder
    const char* wantError;
  };
  // Conflicting names are listed in byte order ("a.txt, tests"), and the error names the target
  // folder in place of {dir}.
  const Case cases[] = {
      {{{"tests", true}}, "already present in {dir}: tests; nothing was written"},
      {{{"requirements.txt", false}},
       "already present in {dir}: requirements.txt; nothing was written"},
      {{{"tests", true}, {"a.txt", false}},
       "already present in {dir}: a.txt, tests; nothing was written"},
  };
  const EmbeddedFile files[] = {
      {"t/a.txt", "a"}, {"t/requirements.txt", "# ostrel==X.X.X\n"}, {"t/tests/__init__.py", ""}};
  for (const auto& c : cases) {
    TempFolder dir;
    for (const auto& [name, isFolder] : c.existing) {
      if (isFolder) {
        fs::create_directory(dir.path() / name);
      } else {
        std::ofstream(dir.path() / name) << "mine\n";
      }
    }
    std::string want = c.wantError;
    // 5 is the length of "{dir}".
    want.replace(want.find("{dir}"), 5, dir.path().string());
    try {
      copyAppFiles(templateTree(files, "t"), dir.path(), "1.0.0");
      // ADD_FAILURE rather than FAIL lets the remaining cases still run.
      ADD_FAILURE() << "no error for " << want;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), want);
    }
    // Only the entries made before the copy may be there. For the first case, a.txt and
    // requirements.txt must not appear.
    size_t entries = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
    EXPECT_EQ(entries, c.existing.size()) << "the copy wrote something: " << want;
    // Nothing is written into an existing folder either.
    EXPECT_FALSE(fs::exists(dir.path() / "tests/__init__.py"));
    for (const auto& [name, isFolder] : c.existing) {
      if (!isFolder) {
        // Existing files keep their own content.
        EXPECT_EQ(readFile(dir.path() / name), "mine\n");
      }
    }
  }
}
