#include "sys/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "error.hpp"
#include "sys/cleanup_registry.hpp"
#include "sys/folder_listing.hpp"
#include "sys/stop_signals.hpp"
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

// The file a replacement of `requested` writes: what a symbolic link points at, not the link
// (dotfile managers link these files); its folder and name.
struct Target {
  std::string path, folder, base;
};

Target targetOf(const std::string& requested) {
  Target target{requested, "", ""};
  char resolved[PATH_MAX];
  struct stat link {};
  if (::lstat(requested.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
      ::realpath(requested.c_str(), resolved) != nullptr) {
    target.path = resolved;
  }
  size_t slash = target.path.rfind('/');
  target.folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : target.path.substr(0, slash));
  target.base = slash == std::string::npos ? target.path : target.path.substr(slash + 1);
  return target;
}

constexpr const char* kTemporaryMarker = ".tmp-";
constexpr size_t kTemporarySuffixLength = 6;  // the XXXXXX that mkostemp fills in

// Whether `name` is one of the temporary files made for the file `base`: "." + base + ".tmp-"
// and six letters or digits.
bool isTemporaryOf(const std::string& name, const std::string& base) {
  const std::string prefix = "." + base + kTemporaryMarker;
  if (name.size() != prefix.size() + kTemporarySuffixLength || name.rfind(prefix, 0) != 0) {
    return false;
  }
  return std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace

int removeStaleReplacements(const std::string& path) {
  const Target target = targetOf(path);
  std::vector<std::string> names;
  try {
    names = listFolder(target.folder);
  } catch (const Error&) {
    return 0;  // then the write that follows reports what is wrong with the folder
  }
  int removed = 0;
  for (const std::string& name : names) {
    if (!isTemporaryOf(name, target.base)) continue;
    if (::unlink((target.folder + "/" + name).c_str()) == 0) ++removed;
  }
  return removed;
}

void replaceFileAtomically(const std::string& requested, std::string_view content, mode_t mode) {
  const Target target = targetOf(requested);
  const std::string& path = target.path;
  const std::string& folder = target.folder;

  std::string pattern = folder + "/." + target.base + kTemporaryMarker + "XXXXXX";
  int fd, code, slot;
  {
    StopSignalsHeld held;
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // created with mode 0600
    code = errno;
    slot = fd >= 0 ? registerCleanupPath(pattern) : -1;
  }
  if (fd < 0) throw pathError("open", path, code);
  TemporaryFile temp{pattern, UniqueFd(fd), slot};

  if (::fchmod(fd, mode) != 0) throw pathError("chmod", path, errno);
  if (int error = writeAll(fd, content); error != 0) throw pathError("write", path, error);
  if (::fsync(fd) != 0) throw pathError("sync", path, errno);
  if (temp.fd.close() != 0) throw pathError("close", path, errno);
  int renamed, renameError;
  {
    StopSignalsHeld held;  // a signal must not remove a name that is no longer ours
    renamed = ::rename(temp.path.c_str(), path.c_str());
    renameError = errno;
    if (renamed == 0) {
      temp.renamed = true;
      unregisterCleanupPath(temp.slot);
      temp.slot = -1;
    }
  }
  if (renamed != 0) throw pathError("rename", path, renameError);

  // Make the rename itself durable.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

}  // namespace ostrel::sys
