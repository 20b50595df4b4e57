/*
 * Tests tag validation and how the app's version tag is read from git. validateTag and
 * isAlphanumeric are checked on literal strings, and getAppTag on real repositories built with the
 * git command line in temporary folders, with refs changed step by step between checks.
 */
#include <gtest/gtest.h>

#include "error.hpp"
#include "publication/version_tag.hpp"
#include "publication_test_support.hpp"

namespace ostrel::publication {
namespace {

using ostrel::testing::commitAll;
using ostrel::testing::run;
using ostrel::testing::TempFolder;

// Turns the error case into text so one EXPECT_EQ can compare either outcome.
std::string tagOrError(const std::string& folder) {
  try {
    return getAppTag(folder);
  } catch (const Error& error) {
    return std::string("error: ") + error.what();
  }
}

TEST(VersionTag, ValidationRules) {
  struct Case {
    std::string tag;
    std::string error;  // empty: valid
  };
  const std::string chars = "tag should only contain letters, numbers, dots or hyphens";
  const std::string length = "tag should not be longer than 20 characters";
  // The empty tag is accepted; the 26-byte tag with an underscore gets the character error, not
  // the length one, so characters are checked first. Non-ASCII bytes are refused.
  for (const Case& c : {
           Case{"1.0.0-rc1", ""},
           Case{"Release-2", ""},
           Case{"", ""},
           Case{std::string(20, 'a'), ""},
           Case{std::string(21, '1'), length},
           Case{"release_1", chars},
           Case{"1.0 beta", chars},
           Case{"caf\xc3\xa9", chars},
           Case{"\xff", chars},
           Case{std::string(25, 'a') + "_", chars},
       }) {
    std::string got;
    try {
      validateTag(c.tag);
    } catch (const Error& error) {
      got = error.what();
    }
    EXPECT_EQ(got, c.error) << c.tag;
  }
}

TEST(VersionTag, UpperCaseAndExtraCharactersAreOptIn) {
  // Upper case needs UpperCase::Allowed, and only the characters given in the third argument are
  // accepted beyond letters and digits.
  EXPECT_TRUE(isAlphanumeric("abc123", UpperCase::Refused, ""));
  EXPECT_FALSE(isAlphanumeric("Abc", UpperCase::Refused, ""));
  EXPECT_TRUE(isAlphanumeric("Abc", UpperCase::Allowed, ""));
  EXPECT_FALSE(isAlphanumeric("a_b", UpperCase::Allowed, ".-"));
  EXPECT_TRUE(isAlphanumeric("a_b", UpperCase::Refused, "_"));
}

TEST(VersionTag, AnnotatedTagAtHead) {
  TempFolder app;
  app.write("a.py", "1");
  commitAll(app.path());
  // An annotated tag on an earlier commit does not count once HEAD has moved past it.
  run(app.path(), "git tag -a old -m old && git commit -q --allow-empty -m two");
  EXPECT_EQ(tagOrError(app.str()), "error: the app repository HEAD is not on an annotated tag");

  // A lightweight tag at HEAD does not count either.
  run(app.path(), "git tag light");
  EXPECT_EQ(tagOrError(app.str()), "error: the app repository HEAD is not on an annotated tag");

  run(app.path(), "git tag -a 2.4.1 -m release");
  EXPECT_EQ(tagOrError(app.str()), "2.4.1");

  // A detached HEAD still resolves to the annotated tag on its commit.
  run(app.path(), "git checkout -q --detach HEAD");
  EXPECT_EQ(tagOrError(app.str()), "2.4.1");

  // Two annotated tags on the same commit are refused rather than one being chosen.
  run(app.path(), "git tag -a second -m again");
  EXPECT_EQ(tagOrError(app.str()),
            "error: there is more than 1 annotated tag at the app repository HEAD");
}

TEST(VersionTag, TagsOfOtherObjectsDoNotCount) {
  TempFolder app;
  app.write("a.py", "1");
  commitAll(app.path());
  // outer points at the tag object inner rather than at a commit, and tree points at HEAD's tree;
  // neither counts as a tag of HEAD.
  run(app.path(),
      "git tag -a inner -m inner && git tag -a outer -m outer inner && git tag -d inner"
      " && git tag -a tree -m tree 'HEAD^{tree}'");
  EXPECT_EQ(tagOrError(app.str()), "error: the app repository HEAD is not on an annotated tag");
}

TEST(VersionTag, FolderWithoutOwnRepository) {
  TempFolder repo;
  repo.write("app/a.py", "");
  commitAll(repo.path());
  // A folder inside another repository is refused: the app folder must be the repository's own top
  // level.
  EXPECT_EQ(tagOrError(repo.str() + "/app"),
            "error: the app folder is not a (valid) git repository");
  TempFolder empty;
  run(empty.path(), "git init -q .");
  // A repository with no commits reports no annotated tag rather than an invalid repository.
  EXPECT_EQ(tagOrError(empty.str()), "error: the app repository HEAD is not on an annotated tag");
}

}  // namespace
}  // namespace ostrel::publication
