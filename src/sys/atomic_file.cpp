#include "sys/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "error.hpp"
#include "sys/cleanup_registry.hpp"

namespace ostrel::sys {

namespace {

std::string reason(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

[[noreturn]] void fail(const std::string& step, const std::string& path, int error) {
  throw Error(step + " " + path + ": " + reason(error));
}

void writeAll(int fd, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write", path, errno);
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
}

// Removes the temporary file unless the rename has consumed it; an interruption removes it too.
struct TemporaryFile {
  std::string path;
  int fd = -1;
  int slot = -1;
  bool renamed = false;
  ~TemporaryFile() {
    if (fd >= 0) ::close(fd);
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
  if (fd < 0) fail("open", path, code);
  TemporaryFile temp{pattern, fd, slot};

  if (::fchmod(fd, mode) != 0) fail("chmod", path, errno);
  writeAll(fd, content, path);
  if (::fsync(fd) != 0) fail("sync", path, errno);
  int closeResult = ::close(fd);
  temp.fd = -1;
  if (closeResult != 0) fail("close", path, errno);
  blockCleanupSignals(true);  // a handler must not remove a name that is no longer ours
  int renamed = ::rename(temp.path.c_str(), path.c_str());
  int renameError = errno;
  if (renamed == 0) {
    temp.renamed = true;
    unregisterCleanupPath(temp.slot);
    temp.slot = -1;
  }
  blockCleanupSignals(false);
  if (renamed != 0) fail("rename", path, renameError);

  // Make the rename itself durable.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace ostrel::sys
