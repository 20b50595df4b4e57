#pragma once
// Small fixtures shared by the publication tests: temporary folders, files and git repositories
// built with the real git command line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ostrel::testing {

// A fresh folder removed again at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

  // Writes `content` to the relative path `name`, creating its folders.
  void write(const std::string& name, const std::string& content) const {
    std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }

 private:
  std::filesystem::path path_;
};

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
