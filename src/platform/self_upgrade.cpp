#include "platform/self_upgrade.hpp"

#include <elf.h>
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
#include "sys/temp_file.hpp"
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
  throw Error(fmt::format("rename {} {}: {}", from, to, std::strerror(error)));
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

std::string previousExecutablePath(const std::string& executablePath) {
  const PathParts parts = splitAfterLastSlash(executablePath);
  return parts.dir + "." + parts.name + ".old";
}

void installExecutableFromZip(const std::string& zipBytes, const std::string& executablePath,
                              const RenameFunction& renameFunction) {
  const RenameFunction renameFile = renameFunction ? renameFunction : RenameFunction(std::rename);
  const PathParts parts = splitAfterLastSlash(executablePath);
  // Removed when the upgrade ends either way, and on interruption by the signal handlers.
  sys::TempFolder temporary = sys::TempFolder::create(parts.dir + ".ostrel-upgrade-");
  const auto extracted = sys::unzipBytes(zipBytes, temporary.path());
  if (extracted.size() != 1) throw Error("unexpected number of files");
  const std::string& download = extracted.front();
  if (!isElfX8664Executable(download)) {
    throw Error("the downloaded file is not an ELF x86-64 executable; the CLI was not changed");
  }
  const std::string previous = previousExecutablePath(executablePath);
  if (renameFile(executablePath.c_str(), previous.c_str()) != 0) {
    renameError(executablePath, previous, errno);
  }
  if (renameFile(download.c_str(), executablePath.c_str()) != 0) {
    const int error = errno;
    // Never leave the user without a client: put the previous executable back.
    renameFile(previous.c_str(), executablePath.c_str());
    renameError(download, executablePath, error);
  }
  temporary.remove();
}

}  // namespace ostrel::platform
