#pragma once
// Helpers every unit test may use: a temporary folder, a file's content and mode, the text of the
// error an action throws, and an environment variable set for one scope and always restored.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "error.hpp"

namespace ostrel::testing {

// A fresh folder removed again at the end of the test, also when the test took permissions
// away from folders in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    makeRemovable(path_);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

  // Writes `content` to the relative path `name`, creating its folders; returns the full path.
  std::string write(const std::string& name, const std::string& content) const {
    std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

 private:
  // Gives the owner full access to `folder` and every folder below it (links not followed).
  static void makeRemovable(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::directory_iterator it(folder, ignored), end; it != end; it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) makeRemovable(it->path());
    }
  }

  std::filesystem::path path_;
};

// The bytes of the file `path` ("" when it cannot be read).
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The permission bits (with set-id and sticky bits) of `path`, following links; 0 when missing.
inline unsigned modeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The text of the ostrel::Error that `action` throws, or "" when it throws none.
inline std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "";
}

// Sets (or, with nullptr, removes) an environment variable for one scope; the old state comes
// back however the scope ends.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value != nullptr) {
      ::setenv(name_.c_str(), value, 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Whether the thread `tid` of this process is gone or ending. The kernel shows an ending
// thread's signal mask as empty, yet never delivers a signal to it.
inline bool threadIsEnding(int tid) {
  std::ifstream statFile("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat;
  std::getline(statFile, stat);
  const size_t name = stat.rfind(')');
  if (name == std::string::npos) return true;
  // After the name: state, ppid, pgrp, session, tty_nr, tpgid, flags.
  std::istringstream fields(stat.substr(name + 1));
  std::string field;
  for (int i = 0; i < 7; ++i) fields >> field;
  constexpr unsigned long kExiting = 0x4;  // PF_EXITING
  return !fields || (std::stoul(field) & kExiting) != 0;
}

// Ids of this process's threads, other than the calling one, those of `except` and those that
// are ending, that leave one of `signals` unblocked (as /proc/self/task/*/status tells): the
// kernel may run its handler there.
inline std::vector<int> threadsTakingSignals(const std::vector<int>& signals,
                                             const std::vector<int>& except = {}) {
  namespace fs = std::filesystem;
  std::vector<int> taking;
  std::error_code ignored;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ignored)) {
    const int tid = std::stoi(task.path().filename().string());
    if (tid == ::gettid() || std::find(except.begin(), except.end(), tid) != except.end()) continue;
    std::ifstream status(task.path() / "status");
    unsigned long long blocked = ~0ULL;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
    }
    for (int sig : signals) {
      // The flags are read after the mask: a thread not ending by then was not ending before.
      if (!(blocked & (1ULL << (sig - 1))) && !threadIsEnding(tid)) {
        taking.push_back(tid);
        break;
      }
    }
  }
  return taking;
}

}  // namespace ostrel::testing
