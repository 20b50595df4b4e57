/*
 * Answers questions about paths with stat, lstat, access and std::filesystem, and removes trees
 * through removeTreeAt, turning system failures into PathError or SystemError.
 */
#include "sys/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "sys/system_error.hpp"
#include "sys/tree_removal.hpp"

namespace ostrel::sys {

namespace {

// The answer of stat or lstat (`operation`) on `path` as presence.
bool presentAfter(int result, const char* operation, const std::string& path) {
  if (result == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throw pathError(operation, path, errno);
}

}  // namespace

WorkingFolder currentWorkingFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  // Keeps the error value instead of throwing, so absolutePath fails only when a relative path
  // actually needs the working folder.
  if (error) return {"", error.value()};
  return {folder.string(), 0};
}

std::string absolutePath(const std::string& path, const WorkingFolder& base) {
  const auto cannot = [&path](int error) {
    return SystemError("cannot determine the absolute path of '" + path +
                           "': " + std::system_category().message(error),
                       error);
  };
  // Nothing names no folder, not the working one.
  if (path.empty()) throw cannot(EINVAL);
  std::filesystem::path absolute(path);
  if (!absolute.is_absolute()) {
    if (base.error != 0) throw cannot(base.error);
    absolute = std::filesystem::path(base.path) / absolute;
  }
  // lexically_normal can leave a trailing slash: "/a/b/.." becomes "/a/", which is then trimmed to
  // "/a". The size check keeps the root "/".
  std::string clean = absolute.lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

bool pathExists(const std::string& path) {
  struct stat st {};
  return presentAfter(::stat(path.c_str(), &st), "stat", path);
}

bool entryExists(const std::string& path) {
  struct stat st {};
  return presentAfter(::lstat(path.c_str(), &st), "lstat", path);
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  // Any stat failure counts as false here instead of throwing as pathExists does, and access runs
  // only for a regular file.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void removeTree(const std::string& path) {
  TreeRemovalFailure failure;
  // removeTreeAt fills `failure` with the failing call, its path and its errno, which become the
  // thrown PathError.
  if (!removeTreeAt(path.c_str(), &failure)) {
    throw pathError(failure.call, failure.path, failure.error);
  }
}

}  // namespace ostrel::sys
