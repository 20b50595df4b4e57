#include "platform/self_upgrade.hpp"

#include <elf.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "error.hpp"
#include "sys/system_error.hpp"
#include "sys/temp_file.hpp"
#include "sys/unique_fd.hpp"
#include "sys/zip.hpp"

namespace ostrel::platform {

namespace {

struct PathParts {
  std::string dir;  // ends with "/"
  std::string name;
};

PathParts splitAfterLastSlash(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"./", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

[[noreturn]] void renameError(const std::string& from, const std::string& to, int error) {
  throw Error(fmt::format("rename {} {}: {}", from, to, sys::errnoText(error)));
}

// The download must start and answer before it may replace a client that works.
void requireTrialRun(const std::string& download, const std::string& home,
                     sys::ProcessRunner& runner) {
  sys::ProcessSpec spec;
  spec.program = download;
  spec.args = {"--help"};
  spec.env = {{"HOME", home}};
  spec.stdinMode = sys::Stream::Discard;
  spec.stdoutMode = sys::Stream::Discard;
  spec.stderrMode = sys::Stream::Discard;
  spec.timeLimit = kTrialRunLimit;
  // The runner passes a stop signal on to the trial (it could hang), and the client then ends
  // of it, before anything was changed.
  const sys::ProcessResult result = runner.run(spec);
  if (!result.ok()) {
    throw Error(fmt::format("the downloaded executable does not run ({}); the CLI was not changed",
                            result.error));
  }
}

// fsync of `path` opened with `flags`. A file system that cannot flush a folder (EINVAL) has
// nothing more to offer; that is no failure.
void flushToDisk(const std::string& path, int flags) {
  sys::UniqueFd fd(::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) throw sys::pathError("open", path, errno);
  if (::fsync(fd.get()) != 0 && !((flags & O_DIRECTORY) && errno == EINVAL)) {
    throw sys::pathError("fsync", path, errno);
  }
}

// Gives `staging` the executable's content: the same file where hard links work, a copy with the
// same permission bits where they do not (FAT, or a file owned by someone else under
// protected_hardlinks).
void keepPrevious(const std::string& executable, const std::string& staging,
                  const SwapCalls& calls) {
  if (calls.link(executable.c_str(), staging.c_str()) == 0) return;
  const int error = errno;
  if (error != EPERM && error != EXDEV && error != EMLINK && error != ENOTSUP &&
      error != EOPNOTSUPP) {
    throw Error(fmt::format("link {} {}: {}", executable, staging, sys::errnoText(error)));
  }
  std::error_code copyError;
  std::filesystem::copy_file(executable, staging, copyError);
  if (copyError) {
    throw Error(
        fmt::format("copy {} {}: {}", executable, staging, sys::errnoText(copyError.value())));
  }
}

}  // namespace

std::string runningExecutablePath() {
  char resolved[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  if (length <= 0) throw Error("cannot find executable path");
  resolved[length] = '\0';
  std::string path(resolved, static_cast<size_t>(length));
  // The link names a replaced file with this suffix; such a path is not usable.
  if (path.size() > 10 && path.compare(path.size() - 10, 10, " (deleted)") == 0) {
    throw Error("cannot find executable path");
  }
  return path;
}

bool isElfX8664Executable(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !(info.st_mode & S_IXUSR)) {
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  Elf64_Ehdr header{};
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return false;
  return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
         header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == ELFDATA2LSB &&
         (header.e_type == ET_EXEC || header.e_type == ET_DYN) && header.e_machine == EM_X86_64;
}

SwapCalls systemSwapCalls() { return {::rename, ::link}; }

std::string previousExecutablePath(const std::string& executablePath) {
  const PathParts parts = splitAfterLastSlash(executablePath);
  return parts.dir + "." + parts.name + ".old";
}

void installExecutableFromZip(const std::string& zipBytes, const std::string& executablePath,
                              sys::ProcessRunner& runner, const SwapCalls& calls) {
  const PathParts parts = splitAfterLastSlash(executablePath);
  // Removed when the upgrade ends either way, and on interruption by the signal handlers.
  sys::TempFolder temporary = sys::TempFolder::create(parts.dir + ".ostrel-upgrade-");
  const auto extracted =
      sys::unzipBytes(zipBytes, temporary.path(),
                      {.maxEntries = 1, .maxTotalBytes = kMaxDownloadedExecutableBytes});
  if (extracted.size() != 1) throw Error("unexpected number of files");
  const std::string& download = extracted.front();
  if (!isElfX8664Executable(download)) {
    throw Error("the downloaded file is not an ELF x86-64 executable; the CLI was not changed");
  }
  requireTrialRun(download, temporary.path(), runner);
  // Renamed into place before its bytes reach the disk, a crash could leave an empty client.
  flushToDisk(download, 0);

  // The old file gets its second name first, so that the executable's path never goes missing:
  // the rename below replaces it in one step.
  // The download is the only file in the temporary folder: no entry can have taken this name.
  const std::string staging = download + ".previous";
  const std::string previous = previousExecutablePath(executablePath);
  keepPrevious(executablePath, staging, calls);
  if (calls.rename(staging.c_str(), previous.c_str()) != 0) {
    renameError(staging, previous, errno);
  }
  if (calls.rename(download.c_str(), executablePath.c_str()) != 0) {
    renameError(download, executablePath, errno);
  }
  flushToDisk(parts.dir, O_DIRECTORY);
  temporary.remove();
}

}  // namespace ostrel::platform
