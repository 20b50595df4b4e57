#include "sys/tree_removal.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace ostrel::sys {
namespace {

constexpr int kMaxDepth = 128;

// Entries as getdents64 returns them (glibc has no declaration of this layout).
struct LinuxDirent64 {
  uint64_t inode;
  int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];  // NUL-terminated, as long as the record allows
};

// The path of the entry being removed, kept in a fixed buffer for the failure's report.
struct Walk {
  char path[PATH_MAX];
  size_t length = 0;
  TreeRemovalFailure* failure = nullptr;
};

void fail(Walk& walk, const char* call, int error) noexcept {
  if (walk.failure == nullptr || walk.failure->call != nullptr) return;
  walk.failure->call = call;
  walk.failure->error = error;
  std::memcpy(walk.failure->path, walk.path, walk.length + 1);
}

bool isDotEntry(const char* n) {
  return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'));
}

bool removeEntryAt(int parentFd, const char* name, Walk& walk, int depth) noexcept;

// Removes the entry `name` of the folder `fd`, its path added to the walk's for the while.
bool removeChild(int fd, const char* name, Walk& walk, int depth) noexcept {
  const size_t parentLength = walk.length, nameLength = std::strlen(name);
  if (parentLength + 1 + nameLength >= sizeof walk.path) {
    fail(walk, "unlinkat", ENAMETOOLONG);
    return false;
  }
  walk.path[parentLength] = '/';
  std::memcpy(walk.path + parentLength + 1, name, nameLength + 1);
  walk.length = parentLength + 1 + nameLength;
  const bool removed = removeEntryAt(fd, name, walk, depth);
  walk.length = parentLength;
  walk.path[parentLength] = '\0';
  return removed;
}

// Empties the open folder `fd`. Removing entries while reading a folder may make the reading
// skip some, so passes repeat until one removes nothing.
void emptyFolder(int fd, Walk& walk, int depth) noexcept {
  alignas(8) char buffer[2048];
  for (bool removedAny = true; removedAny;) {
    removedAny = false;
    if (::lseek(fd, 0, SEEK_SET) != 0) return;
    for (long bytes; (bytes = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0;) {
      for (long at = 0; at < bytes;) {
        auto* entry = reinterpret_cast<LinuxDirent64*>(buffer + at);
        at += entry->length;
        if (!isDotEntry(entry->name) && removeChild(fd, entry->name, walk, depth + 1)) {
          removedAny = true;
        }
      }
    }
  }
}

// Removes the file or folder tree `name` in the folder `parentFd`; true when it is gone.
bool removeEntryAt(int parentFd, const char* name, Walk& walk, int depth) noexcept {
  if (::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT) return true;
  // A folder: EISDIR, or EPERM where the system says so for folders.
  const int unlinkError = errno;
  if (unlinkError != EISDIR && unlinkError != EPERM) {
    fail(walk, "unlinkat", unlinkError);
    return false;
  }
  if (depth > kMaxDepth) {
    fail(walk, "openat", ELOOP);
    return false;
  }
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Not a folder after all: the EPERM was about the file itself.
    if (errno == ENOTDIR) {
      fail(walk, "unlinkat", unlinkError);
    } else if (errno != ENOENT) {
      fail(walk, "openat", errno);
    }
    return errno == ENOENT;
  }
  emptyFolder(fd, walk, depth);
  ::close(fd);
  if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
  fail(walk, "unlinkat", errno);
  return false;
}

}  // namespace

bool removeTreeAt(const char* path, TreeRemovalFailure* failure) noexcept {
  Walk walk;
  walk.failure = failure;
  walk.length = std::strlen(path);
  if (walk.length >= sizeof walk.path) {
    if (failure != nullptr) {
      failure->call = "unlinkat";
      failure->error = ENAMETOOLONG;
    }
    return false;
  }
  std::memcpy(walk.path, path, walk.length + 1);
  return removeEntryAt(AT_FDCWD, path, walk, 0);
}

}  // namespace ostrel::sys
