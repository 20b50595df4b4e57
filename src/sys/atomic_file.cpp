#include "sys/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "error.hpp"
#include "sys/cleanup_registry.hpp"
#include "sys/system_error.hpp"
#include "sys/unique_fd.hpp"
#include "sys/write_all.hpp"

namespace ostrel::sys {

namespace {

// Removes the temporary file unless the rename has consumed it; an interruption removes it too.
struct TemporaryFile {
  std::string path;
  UniqueFd fd;
  int slot = -1;
  bool renamed = false;
  ~TemporaryFile() {
    fd.reset();
    if (!renamed) ::unlink(path.c_str());
    unregisterCleanupPath(slot);
  }
};

}  // namespace

void replaceFileAtomically(const std::string& requested, std::string_view content, mode_t mode) {
  // Replace what a symbolic link points at, not the link (dotfile managers link these files).
  std::string path = requested;
  char resolved[PATH_MAX];
  struct stat link {};
  if (::lstat(requested.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
      ::realpath(requested.c_str(), resolved) != nullptr) {
    path = resolved;
  }
  size_t slash = path.rfind('/');
  std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

  std::string pattern = folder + "/." + base + ".tmp-XXXXXX";
  blockCleanupSignals(true);
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // created with mode 0600
  int code = errno;
  int slot = fd >= 0 ? registerCleanupPath(pattern) : -1;
  blockCleanupSignals(false);
  if (fd < 0) throw pathError("open", path, code);
  TemporaryFile temp{pattern, UniqueFd(fd), slot};

  if (::fchmod(fd, mode) != 0) throw pathError("chmod", path, errno);
  if (int error = writeAll(fd, content); error != 0) throw pathError("write", path, error);
  if (::fsync(fd) != 0) throw pathError("sync", path, errno);
  if (temp.fd.close() != 0) throw pathError("close", path, errno);
  blockCleanupSignals(true);  // a handler must not remove a name that is no longer ours
  int renamed = ::rename(temp.path.c_str(), path.c_str());
  int renameError = errno;
  if (renamed == 0) {
    temp.renamed = true;
    unregisterCleanupPath(temp.slot);
    temp.slot = -1;
  }
  blockCleanupSignals(false);
  if (renamed != 0) throw pathError("rename", path, renameError);

  // Make the rename itself durable.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

}  // namespace ostrel::sys
