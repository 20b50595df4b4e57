#include "platform/upgrade_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "error.hpp"
#include "sys/file_lock.hpp"
#include "sys/folder_listing.hpp"
#include "sys/paths.hpp"

namespace ostrel::platform {

namespace {

// A descriptor of the folder `path` itself (never of what a symbolic link there names), or none.
sys::UniqueFd openFolder(const std::string& path) {
  return sys::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The folder `path` locked exclusively when it is a leftover: a folder of the effective user that
// no running upgrade holds. None otherwise.
sys::UniqueFd lockedLeftover(const std::string& path) {
  sys::UniqueFd folder = openFolder(path);
  struct stat info {};
  if (!folder || ::fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::geteuid()) {
    return {};
  }
  if (sys::lockRetryingInterrupts(folder.get(), LOCK_EX | LOCK_NB) != 0) return {};
  return folder;
}

void removeLeftovers(const std::string& dir, std::ostream& messages) {
  std::vector<std::string> names;
  try {
    names = sys::listFolder(dir);
  } catch (const Error&) {
    return;  // then the new folder cannot be made either, and that error is the one to give
  }
  for (const std::string& name : names) {
    if (!isUpgradeFolderName(name)) continue;
    const std::string path = dir + name;
    const sys::UniqueFd held = lockedLeftover(path);
    if (!held) continue;
    try {
      sys::removeTree(path);
    } catch (const Error& error) {
      messages << "WARNING: could not remove " << path << ", left by an earlier upgrade ("
               << error.what() << ")\n";
    }
  }
}

bool isLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool isUpgradeFolderName(std::string_view name) {
  if (name.size() != kUpgradeFolderPrefix.size() + 6 || !name.starts_with(kUpgradeFolderPrefix)) {
    return false;
  }
  for (const char c : name.substr(kUpgradeFolderPrefix.size())) {
    if (!isLetterOrDigit(c)) return false;
  }
  return true;
}

UpgradeFolder startUpgradeFolder(const std::string& dir, std::ostream& messages) {
  // Held until the new folder is locked: another upgrade's removal waits for it.
  const sys::UniqueFd dirLock = openFolder(dir);
  if (dirLock && sys::lockRetryingInterrupts(dirLock.get(), LOCK_EX) == 0) {
    removeLeftovers(dir, messages);
  }
  sys::TempFolder folder = sys::TempFolder::create(dir + std::string(kUpgradeFolderPrefix));
  sys::UniqueFd lock = openFolder(folder.path());
  // Without a lock (no flock on this file system) the folder is only at risk from an upgrade
  // that could not lock `dir` either, and such an upgrade removes no leftovers.
  if (lock && sys::lockRetryingInterrupts(lock.get(), LOCK_EX | LOCK_NB) != 0) lock.reset();
  return {std::move(lock), std::move(folder)};
}

}  // namespace ostrel::platform
