#pragma once
// Replacing the running executable by a downloaded build, keeping the previous one beside it.
#include <functional>
#include <string>

namespace ostrel::platform {

// The path of the running executable with symbolic links resolved; throws
// "cannot find executable path" when the system does not tell.
std::string runningExecutablePath();

// True when `path` is a regular file its owner may execute holding an ELF x86-64 executable
// (or position-independent executable).
bool isElfX8664Executable(const std::string& path);

// Installs the executable packed in the zip archive `zipBytes` at `executablePath`:
// extracts it into a fresh temporary folder beside the executable, checks that the archive held
// exactly one entry ("unexpected number of files") and that it is an ELF x86-64 executable,
// moves the current executable to dir/.name.old (replacing an earlier one) and the new one into
// its place. If that last move fails, the previous executable is moved back. The temporary
// folder is always removed. Throws Error on every failure (system errors as the system words
// them). `rename` moves a file like rename(2) (0 or -1 with errno); tests inject failures.
using RenameFunction = std::function<int(const char* from, const char* to)>;
void installExecutableFromZip(const std::string& zipBytes, const std::string& executablePath,
                              const RenameFunction& rename = nullptr);

// dir/.name.old for the executable at dir/name.
std::string previousExecutablePath(const std::string& executablePath);

}  // namespace ostrel::platform
