#include "sys/cleanup_registry.hpp"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "sys/tree_removal.hpp"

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

void removeSlotPath(const Slot& slot) noexcept {
  if (slot.kind == CleanupKind::File) {
    unlink(slot.path);
  } else {
    removeTreeAt(slot.path, nullptr);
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
