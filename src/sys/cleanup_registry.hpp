#pragma once
// Paths to remove when a stop signal ends the process or its output pipe is gone (see
// sys/stop_signals.hpp, which removes them). Removal only touches a fixed table and makes system
// calls (unlinkat, openat, getdents64, close), so it is async-signal-safe (the SIGPIPE handler).
// Make and register a path under StopSignalsHeld, so that no end falls in between.
#include <string>

namespace ostrel::sys {

// What a registered path is removed as.
enum class CleanupKind { File, FolderTree };

// Registers `path` (absolute, shorter than PATH_MAX) for removal on interruption: a file is
// unlinked, a folder tree removed with all it holds. Returns a slot id for
// unregisterCleanupPath, or -1 when the table is full or the path is too long.
int registerCleanupPath(const std::string& path, CleanupKind kind = CleanupKind::File);

// Forgets the slot returned by registerCleanupPath; -1 is ignored.
void unregisterCleanupPath(int slot);

// Number of paths registered right now (for tests).
int registeredCleanupPathCount();

// Removes every registered path; what the process does before it ends of a signal.
void removeRegisteredPaths() noexcept;

}  // namespace ostrel::sys
