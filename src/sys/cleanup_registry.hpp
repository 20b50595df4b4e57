#pragma once
// Paths to remove when the process is interrupted. Registration installs handlers for SIGINT,
// SIGTERM and SIGHUP that unlink every registered path and then let the signal take its usual
// course; a signal the process was started with ignored is left ignored. The handlers only touch a
// fixed table and call unlink(), so they are async-signal-safe.
#include <string>

namespace ostrel::sys {

// Registers `path` (absolute, shorter than PATH_MAX) for removal on interruption. Returns a slot
// id for unregisterCleanupPath, or -1 when the table is full or the path is too long.
int registerCleanupPath(const std::string& path);

// Forgets the slot returned by registerCleanupPath; -1 is ignored.
void unregisterCleanupPath(int slot);

// Number of paths registered right now (for tests).
int registeredCleanupPathCount();

// Unlinks every registered path; what the signal handlers do before re-raising.
void removeRegisteredPaths() noexcept;

}  // namespace ostrel::sys
