#include "sys/cleanup_registry.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace ostrel::sys {
namespace {

constexpr int kSlotCount = 32;

enum SlotState : int { Free = 0, Busy = 1, Active = 2 };

struct Slot {
  std::atomic<int> state{Free};
  CleanupKind kind = CleanupKind::File;
  char path[PATH_MAX] = {};
};

// Constant-initialised, so it lies in zeroed memory untouched until a path is registered: a
// dynamic initialiser would write into each of its 32 pages at every start of the client.
constinit Slot slots[kSlotCount];

// Deeper trees than this are left for the rest of the folder (the client makes shallow ones).
constexpr int kMaxTreeDepth = 16;

// Entries as getdents64 returns them (glibc has no declaration of this layout).
struct LinuxDirent64 {
  uint64_t inode;
  int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];  // NUL-terminated, as long as the record allows
};

bool removeEntryAt(int parentFd, const char* name, int depth) noexcept;

bool isDotEntry(const char* n) {
  return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'));
}

// Empties the open folder `fd`. Removing entries while reading a folder may make the reading
// skip some, so passes repeat until one removes nothing.
void emptyFolder(int fd, int depth) noexcept {
  alignas(8) char buffer[2048];
  for (bool removedAny = true; removedAny;) {
    removedAny = false;
    if (lseek(fd, 0, SEEK_SET) != 0) return;
    for (long bytes; (bytes = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0;) {
      for (long at = 0; at < bytes;) {
        auto* entry = reinterpret_cast<LinuxDirent64*>(buffer + at);
        at += entry->length;
        if (!isDotEntry(entry->name) && removeEntryAt(fd, entry->name, depth + 1)) {
          removedAny = true;
        }
      }
    }
  }
}

// Removes the file or folder tree `name` in the folder `parentFd`; true when it is gone.
bool removeEntryAt(int parentFd, const char* name, int depth) noexcept {
  if (unlinkat(parentFd, name, 0) == 0) return true;
  if ((errno != EISDIR && errno != EPERM) || depth > kMaxTreeDepth) return false;
  int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  emptyFolder(fd, depth);
  close(fd);
  return unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

void removeSlotPath(const Slot& slot) noexcept {
  if (slot.kind == CleanupKind::File) {
    unlink(slot.path);
  } else {
    removeEntryAt(AT_FDCWD, slot.path, 0);
  }
}

}  // namespace

int registerCleanupPath(const std::string& path, CleanupKind kind) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlotCount; ++i) {
    int expected = Free;
    if (!slots[i].state.compare_exchange_strong(expected, Busy)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].kind = kind;
    slots[i].state.store(Active);
    return i;
  }
  return -1;
}

void unregisterCleanupPath(int slot) {
  if (slot < 0 || slot >= kSlotCount) return;
  // Busy first: a handler running meanwhile must not read a path being reused.
  slots[slot].state.store(Busy);
  slots[slot].path[0] = '\0';
  slots[slot].state.store(Free);
}

int registeredCleanupPathCount() {
  int count = 0;
  for (const Slot& slot : slots) count += slot.state.load() == Active ? 1 : 0;
  return count;
}

void removeRegisteredPaths() noexcept {
  for (Slot& slot : slots) {
    if (slot.state.load() == Active) removeSlotPath(slot);
  }
}

}  // namespace ostrel::sys
