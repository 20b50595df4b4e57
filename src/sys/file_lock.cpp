#include "sys/file_lock.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/atomic_file.hpp"
#include "sys/system_error.hpp"

namespace ostrel::sys {

namespace {

// Read-write: an exclusive flock on NFS is a write lock, which needs a file open for writing.
// O_NOFOLLOW: a link planted at the lock file must not make us create or truncate its target.
int openLockFile(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Whether an open that failed with `code` found a lock file that is there but not ours to use
// (another owner's, a mode without read and write, a link), which a new file may replace.
bool foundUnusableFile(int code) { return code == EACCES || code == EPERM || code == ELOOP; }

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Error unusable(const std::string& path, int openError, const std::string& why) {
  return Error("the lock file " + path + " cannot be opened (" + errnoText(openError) +
               ") nor replaced (" + why + ")");
}

// Puts a new, empty lock file of ours in the place of the one at `path` that could not be
// opened (`openError`), and returns it open. Runs that find it so at the same time take turns
// on a lock of the folder, so that none replaces a file another one has already put there and
// locked: the first replaces it, the others then open that one.
UniqueFd replaceLockFile(const std::string& path, int openError) {
  const std::string folder = folderOf(path);
  UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd) throw unusable(path, openError, pathError("open", folder, errno).what());
  if (lockRetryingInterrupts(folderFd.get(), LOCK_EX) != 0) {
    throw unusable(path, openError, pathError("lock", folder, errno).what());
  }
  UniqueFd fd(openLockFile(path));
  if (fd) return fd;  // replaced while this run waited for the folder
  if (const int code = errno; !foundUnusableFile(code)) throw pathError("open", path, code);

  removeStaleReplacements(path);  // what a replacement killed before its rename left
  std::string temporary = folder + "/." + path.substr(path.rfind('/') + 1) + ".tmp-XXXXXX";
  fd.reset(::mkostemp(temporary.data(), O_CLOEXEC));  // created with mode 0600
  if (!fd) throw unusable(path, openError, pathError("create a file in", folder, errno).what());
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    throw unusable(path, openError, pathError("rename", temporary, code).what());
  }
  return fd;
}

}  // namespace

FileLock FileLock::exclusive(const std::string& path, const std::function<void()>& onBusy) {
  UniqueFd fd(openLockFile(path));
  if (!fd) {
    const int openError = errno;
    // A missing file that may not be made is in a folder that lets no one in; one that is
    // there but not ours to open is replaced.
    struct stat info {};
    if (!foundUnusableFile(openError) || ::lstat(path.c_str(), &info) != 0) {
      throw pathError("open", path, openError);
    }
    fd = replaceLockFile(path, openError);
  }

  if (lockRetryingInterrupts(fd.get(), LOCK_EX | LOCK_NB) == 0) return FileLock(std::move(fd));
  if (errno != EWOULDBLOCK) throw pathError("lock", path, errno);
  if (onBusy) onBusy();
  if (lockRetryingInterrupts(fd.get(), LOCK_EX) != 0) throw pathError("lock", path, errno);
  return FileLock(std::move(fd));
}

int lockRetryingInterrupts(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace ostrel::sys
