/*
 * Opens a file beneath a folder descriptor, first with the openat2 system call and its RESOLVE
 * flags. Where the kernel answers ENOSYS or EPERM, it falls back to a walk by components. The walk
 * splits the relative path, opens each intermediate folder with O_PATH and O_NOFOLLOW, and opens
 * the last component with the same file flags openat2 gets.
 */
#include "sys/open_beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace ostrel::sys {

namespace {

constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

int openat2Beneath(int folderFd, const std::string& relative) {
  open_how how{};
  how.flags = kFileFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, folderFd, relative.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

// The components of `relative`, or nothing (errno set) when one would leave the folder or
// name no entry.
bool splitComponents(const std::string& relative, std::vector<std::string>& components) {
  if (relative.empty() || relative.front() == '/') {
    errno = relative.empty() ? ENOENT : EXDEV;
    return false;
  }
  std::string_view rest = relative;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") {
      errno = EXDEV;
      return false;
    }
    // Empty parts from doubled or trailing slashes are dropped, and so are "." parts: "a//./b/"
    // gives {"a", "b"}.
    if (!part.empty() && part != ".") components.emplace_back(part);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  // A path made only of dots and slashes, such as "./", names no entry, so the result is ENOENT.
  if (components.empty()) errno = ENOENT;
  return !components.empty();
}

}  // namespace

UniqueFd openBeneath(int folderFd, const std::string& relative) {
  const int fd = openat2Beneath(folderFd, relative);
  // Kernels before 5.6 lack openat2, and some seccomp filters refuse calls they do not know.
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
    return openBeneathByComponents(folderFd, relative);
  }
  return UniqueFd(fd);
}

UniqueFd openBeneathByComponents(int folderFd, const std::string& relative) {
  std::vector<std::string> components;
  if (!splitComponents(relative, components)) return UniqueFd();
  UniqueFd folder;
  int at = folderFd;
  // Every component but the last must be a folder. folder.reset closes the previous intermediate
  // descriptor, and the caller's folderFd is never closed here.
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    folder.reset(
        ::openat(at, components[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
      // O_PATH opens a link itself, which O_DIRECTORY then refuses as no folder.
      struct stat st {};
      if (errno == ENOTDIR && ::fstatat(at, components[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        // Reports a link on the way as ELOOP, the same error openat2 gives for
        // RESOLVE_NO_SYMLINKS.
        errno = ELOOP;
      }
      return UniqueFd();
    }
    at = folder.get();
  }
  int fd;
  do {
    fd = ::openat(at, components.back().c_str(), kFileFlags);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

}  // namespace ostrel::sys
