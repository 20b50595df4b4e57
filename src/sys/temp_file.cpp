#include "sys/temp_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "error.hpp"
#include "sys/cleanup_registry.hpp"
#include "sys/paths.hpp"
#include "sys/stop_signals.hpp"
#include "sys/system_error.hpp"
#include "sys/unique_fd.hpp"

namespace ostrel::sys {
namespace {

constexpr int kAttempts = 10000;

}  // namespace

TempFile TempFile::create(const std::string& dir, const std::string& prefix,
                          const std::string& suffix) {
  std::random_device seed;
  std::mt19937 random(seed());
  std::string base = dir;
  if (!base.empty() && base.back() != '/') base += '/';
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string path = base + prefix + std::to_string(random()) + suffix;
    // Signals wait until the new file is registered: an interruption in between would leave
    // it behind, and registering before open() could remove a file of someone else's.
    int fd, code, slot;
    {
      StopSignalsHeld held;
      fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      code = errno;
      slot = fd >= 0 ? registerCleanupPath(path) : -1;
    }
    if (fd < 0) {
      if (code == EEXIST) continue;
      throw SystemError("open " + path + ": " + errnoText(code), code);
    }
    TempFile file(path, slot);
    // On Linux close() releases the descriptor even when it reports an error, so a second
    // close() could only hit a descriptor opened meanwhile elsewhere: no retry.
    if (UniqueFd(fd).close() != 0 && errno != EINTR)
      throw SystemError("could not close temp file", errno);
    return file;
  }
  throw SystemError("open " + base + prefix + "*" + suffix + ": file exists");
}

TempFolder TempFolder::create(const std::string& pattern) {
  std::string path = pattern + "XXXXXX";
  bool made;
  int code, slot;
  {
    StopSignalsHeld held;
    made = ::mkdtemp(path.data()) != nullptr;
    code = errno;
    slot = made ? registerCleanupPath(path, CleanupKind::FolderTree) : -1;
  }
  if (!made) throw SystemError("mkdtemp " + path + ": " + errnoText(code), code);
  return TempFolder(path, slot);
}

TempFolder::TempFolder(TempFolder&& other) noexcept
    : path_(std::move(other.path_)), slot_(other.slot_), removed_(other.removed_) {
  other.slot_ = -1;
  other.removed_ = true;
}

TempFolder::~TempFolder() {
  if (removed_) return;
  try {
    removeTree(path_);
  } catch (const PathError&) {
    // A destructor cannot report; what is left stays in the temporary folder.
  }
  unregisterCleanupPath(slot_);
}

void TempFolder::remove() {
  if (removed_) return;
  try {
    removeTree(path_);
  } catch (const PathError& failure) {
    throw SystemError("remove " + path_ + ": " + std::strerror(failure.code()), failure.code());
  }
  removed_ = true;
  unregisterCleanupPath(slot_);
  slot_ = -1;
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), slot_(other.slot_), removed_(other.removed_) {
  other.slot_ = -1;
  other.removed_ = true;
}

TempFile::~TempFile() { remove(); }

void TempFile::remove() noexcept {
  if (removed_) return;
  removed_ = true;
  ::unlink(path_.c_str());
  unregisterCleanupPath(slot_);
  slot_ = -1;
}

}  // namespace ostrel::sys
