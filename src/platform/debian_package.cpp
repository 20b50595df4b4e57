#include "platform/debian_package.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "platform/self_upgrade.hpp"

namespace ostrel::platform {

namespace {

constexpr std::string_view kListSuffix = ".list";

// The names of the *.list files in `folder`, sorted so that the answer never depends on the
// order in which the folder is read.
std::vector<std::string> fileLists(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() > kListSuffix.size() && name.ends_with(kListSuffix)) {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool sameFile(const std::string& path, const struct stat& target) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && info.st_dev == target.st_dev &&
         info.st_ino == target.st_ino;
}

// Whether a line of `list` ends in "/<name>" and names the file `target`. Only lines with the
// file's own name are looked at: the real file of a listed path keeps the listed last element
// unless that element is itself a link, and a package listing a link lists its target too.
bool listNames(const std::string& list, const std::string& name, const struct stat& target) {
  std::ifstream in(list, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > name.size() && line.ends_with(name) &&
        line[line.size() - name.size() - 1] == '/' && sameFile(line, target)) {
      return true;
    }
  }
  return false;
}

std::string packageName(const std::string& listFile) {
  std::string name = listFile.substr(0, listFile.size() - kListSuffix.size());
  const size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(0, colon);
}

}  // namespace

std::optional<std::string> owningDebianPackage(const std::string& path,
                                               const std::string& dpkgInfoFolder) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return std::nullopt;
  const std::string name = path.substr(path.rfind('/') + 1);
  if (name.empty()) return std::nullopt;
  for (const std::string& list : fileLists(dpkgInfoFolder)) {
    if (listNames(dpkgInfoFolder + "/" + list, name, target)) return packageName(list);
  }
  return std::nullopt;
}

std::optional<std::string> packageOfRunningExecutable(const std::string& dpkgInfoFolder) {
  try {
    return owningDebianPackage(runningExecutablePath(), dpkgInfoFolder);
  } catch (const Error&) {
    // A package database that cannot be read owns nothing we could name.
    return std::nullopt;
  }
}

}  // namespace ostrel::platform
