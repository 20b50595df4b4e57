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

#include "credential_variables.hpp"
#include "error.hpp"
#include "platform/upgrade_folder.hpp"
#include "sys/paths.hpp"
#include "sys/system_error.hpp"
#include "sys/unique_fd.hpp"
#include "sys/zip.hpp"

namespace ostrel::platform {

namespace {

constexpr const char* kNullDevice = "/dev/null";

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

// The trial's input and output go to /dev/null: without it the trial cannot start, and the
// download is not to blame for that.
void requireNullDevice() {
  const sys::UniqueFd null(::open(kNullDevice, O_RDWR | O_CLOEXEC));
  if (!null) {
    throw Error(fmt::format(
        "cannot try the downloaded executable: {} (its input and output go there); the CLI was "
        "not changed",
        sys::pathError("open", kNullDevice, errno).what()));
  }
}

// The download must start and answer before it may replace a client that works.
void requireTrialRun(const std::string& download, const std::string& home,
                     sys::ProcessRunner& runner) {
  requireNullDevice();
  sys::ProcessSpec spec;
  spec.program = download;
  spec.args = {"--help"};
  // Nothing has vouched for the download yet beyond where it came from: it gets no credentials.
  // The temporary HOME keeps a client that honours HOME from the user's configuration; it is no
  // barrier to one that does not (the trial runs as the user).
  spec.env = {{"HOME", home}};
  withholdCredentials(spec);
  spec.stdinMode = sys::Stream::Discard;
  spec.stdoutMode = sys::Stream::Discard;
  spec.stderrMode = sys::Stream::Discard;
  spec.timeLimit = kTrialRunLimit;
  // It leads a process group of its own: whatever it leaves running is killed when it ends.
  spec.leftOver = sys::LeftOverProcesses::Kill;
  // The runner passes a stop signal on to the trial's group (it could hang), and the client then
  // ends of it, before anything was changed.
  const sys::ProcessResult result = runner.run(spec);
  if (!result.ok()) {
    throw Error(fmt::format("the downloaded executable does not run ({}); the CLI was not changed",
                            result.error));
  }
}

// fsync of `path` opened with `flags` through `fsync`. A file system that cannot flush a folder
// (EINVAL) has nothing more to offer; that is no failure.
void flushToDisk(const std::string& path, int flags, const std::function<int(int)>& fsync) {
  sys::UniqueFd fd(::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) throw sys::pathError("open", path, errno);
  if (fsync(fd.get()) != 0 && !((flags & O_DIRECTORY) && errno == EINVAL)) {
    throw sys::pathError("fsync", path, errno);
  }
}

// What follows the final rename can no longer undo the upgrade: a failure is a warning.
void finishUpgrade(const std::string& dir, const std::string& temporary, const SwapCalls& calls,
                   std::ostream& messages) {
  try {
    flushToDisk(dir, O_DIRECTORY, calls.fsync);
  } catch (const Error& error) {
    messages << "WARNING: the new CLI is in place, but " << dir << " could not be flushed to disk ("
             << error.what() << "): a system crash now may bring back the previous one\n";
  }
  try {
    calls.removeTree(temporary);
  } catch (const Error& error) {
    messages << "WARNING: the new CLI is in place, but the temporary folder " << temporary
             << " could not be removed (" << error.what()
             << "); the next upgrade removes it, or remove it yourself\n";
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

SwapCalls systemSwapCalls() {
  return {::rename, ::link, ::fsync, [](const std::string& path) { sys::removeTree(path); }};
}

std::string previousExecutablePath(const std::string& executablePath) {
  const PathParts parts = splitAfterLastSlash(executablePath);
  return parts.dir + "." + parts.name + ".old";
}

void installExecutableFromZip(const std::string& zipBytes, const std::string& executablePath,
                              sys::ProcessRunner& runner, std::ostream& messages,
                              const SwapCalls& calls) {
  const PathParts parts = splitAfterLastSlash(executablePath);
  // Removed when the upgrade ends either way, on interruption by the signal handlers, and by the
  // next upgrade when this one is killed.
  UpgradeFolder temporary = startUpgradeFolder(parts.dir, messages);
  const std::string& folder = temporary.folder.path();
  const auto extracted = sys::unzipBytes(
      zipBytes, folder, {.maxEntries = 1, .maxTotalBytes = kMaxDownloadedExecutableBytes});
  if (extracted.size() != 1) throw Error("unexpected number of files");
  const std::string& download = extracted.front();
  if (!isElfX8664Executable(download)) {
    throw Error("the downloaded file is not an ELF x86-64 executable; the CLI was not changed");
  }
  requireTrialRun(download, folder, runner);
  // Renamed into place before its bytes reach the disk, a crash could leave an empty client.
  flushToDisk(download, 0, calls.fsync);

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
  finishUpgrade(parts.dir, folder, calls, messages);
}

}  // namespace ostrel::platform
