/*
 * Checks that system error texts begin in lower case, that a path error keeps its operation, path
 * and errno beside its formatted message, and that one list of Python versions gives both the
 * printed text and the version test.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "runtime/app_config.hpp"
#include "runtime/python_versions.hpp"
#include "sys/system_error.hpp"

namespace ostrel::sys {
namespace {

TEST(SystemError, TextsStartInLowerCase) {
  EXPECT_EQ(errnoText(ENOENT), "no such file or directory");
  EXPECT_EQ(std::string(pathError("open", "/a/b", EACCES).what()), "open /a/b: permission denied");
  EXPECT_EQ(lowerFirst("Terminated"), "terminated");
  EXPECT_EQ(lowerFirst(""), "");
}

TEST(SystemError, PathErrorKeepsItsParts) {
  const PathError error = pathError("readdirent", "/a", EIO);
  EXPECT_EQ(std::string(error.what()), "readdirent /a: input/output error");
  EXPECT_EQ(error.operation(), "readdirent");
  EXPECT_EQ(error.path(), "/a");
  EXPECT_EQ(error.code(), EIO);
}

TEST(SupportedPythonVersions, OneListGivesTheMessageAndTheTest) {
  EXPECT_EQ(runtime::supportedPythonVersionsText(), "'3.7', '3.8', '3.9', '3.10'");
  for (long long minor : {7, 8, 9, 10}) EXPECT_TRUE(runtime::isSupportedPythonVersion(3, minor));
  // Both neighbours of the supported range, an older major and a negative minor are all refused.
  for (auto [major, minor] : {std::pair{3LL, 6LL}, {3LL, 11LL}, {2LL, 7LL}, {3LL, -7LL}}) {
    EXPECT_FALSE(runtime::isSupportedPythonVersion(major, minor)) << major << "." << minor;
  }
}

}  // namespace
}  // namespace ostrel::sys
