#pragma once
// Replacing the running executable by a downloaded build, keeping the previous one beside it.
// The path of the executable holds a working client at every moment: the download is checked
// (size, entry count, ELF type, a trial run) before anything beside it changes, and the swap is
// a single rename. What is installed is trusted because it came over the verified TLS connection
// to the system service; the checks catch a broken download, not a hostile one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "sys/process.hpp"

namespace ostrel::platform {

// Most bytes the release archive may unpack to; a build of the client is a few MiB.
inline constexpr uint64_t kMaxDownloadedExecutableBytes = uint64_t{256} << 20;
// How long the trial run "<new> --help" may take before the download is refused.
inline constexpr std::chrono::seconds kTrialRunLimit{10};

// The path of the running executable with symbolic links resolved; throws
// "cannot find executable path" when the system does not tell.
std::string runningExecutablePath();

// True when `path` is a regular file its owner may execute holding an ELF x86-64 executable
// (or position-independent executable).
bool isElfX8664Executable(const std::string& path);

// The file-system calls of the swap and of what follows it, each with the system call's contract
// (0, or -1 and errno); tests replace them to fail or to look at the files between two steps.
struct SwapCalls {
  std::function<int(const char* from, const char* to)> rename;
  std::function<int(const char* existing, const char* newPath)> link;
  std::function<int(int fd)> fsync;
  // Removes a folder tree; throws Error (sys::removeTree's contract).
  std::function<void(const std::string& path)> removeTree;
};
// rename(2), link(2), fsync(2) and sys::removeTree.
SwapCalls systemSwapCalls();

// Installs the executable packed in the zip archive `zipBytes` at `executablePath`:
// 1. removes what killed upgrades left beside the executable and makes a fresh temporary folder
//    there (see startUpgradeFolder), then extracts the download into it: an archive listing
//    other than one entry is refused before anything is written ("unexpected number of files"),
//    and one unpacking to more than kMaxDownloadedExecutableBytes while writing; the file never
//    gets write permission for group or others;
// 2. refuses a file that is not an ELF x86-64 executable, or that does not end "<new> --help"
//    with status 0 within kTrialRunLimit. The trial runs through `runner` with no input or
//    output (a system without /dev/null is named as such before it starts), without the
//    platform credentials in its environment (kCredentialVariables), and with the temporary
//    folder as HOME. That is no confinement: it runs as the user and could read anything the
//    user can; HOME only keeps a client that honours it away from the user's configuration.
//    SIGINT, SIGTERM or SIGHUP meanwhile is passed on to it and then ends the client the same
//    way;
// 3. flushes the new file to disk, hard-links the current executable to dir/.name.old (a copy
//    where the file system has no hard links), replacing an earlier one, and renames the new file
//    over the executable.
// Throws Error on every failure up to that rename (system errors as "<operation> <path>:
// <reason>"), leaving the executable as it was. After it the upgrade is done: the folder is
// flushed and the temporary folder removed, and a failure of either is a warning on `messages`.
void installExecutableFromZip(const std::string& zipBytes, const std::string& executablePath,
                              sys::ProcessRunner& runner, std::ostream& messages,
                              const SwapCalls& calls = systemSwapCalls());

// dir/.name.old for the executable at dir/name.
std::string previousExecutablePath(const std::string& executablePath);

}  // namespace ostrel::platform
