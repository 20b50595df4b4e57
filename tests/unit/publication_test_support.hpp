#pragma once
// Small fixtures shared by the publication tests: git repositories built with the real git
// command line in temporary folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support.hpp"

namespace ostrel::testing {

// Runs a shell command line in `folder` with a fixed git identity; fails the test otherwise.
inline void run(const std::filesystem::path& folder, const std::string& commandLine) {
  std::string full = "cd '" + folder.string() +
                     "' && export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@e GIT_COMMITTER_NAME=t "
                     "GIT_COMMITTER_EMAIL=t@e GIT_CONFIG_NOSYSTEM=1 HOME='" +
                     folder.string() + "' && (" + commandLine + ") >/dev/null 2>&1";
  ASSERT_EQ(std::system(full.c_str()), 0) << commandLine;
}

// Makes `folder` a repository with everything in it committed.
inline void commitAll(const std::filesystem::path& folder) {
  run(folder, "git init -q -b main . && git add -A && git commit -q -m first");
}

}  // namespace ostrel::testing
