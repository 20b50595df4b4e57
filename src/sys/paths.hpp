#pragma once
// Facts about paths and the removal of trees, with one answer each for the whole program.
#include <string>

namespace ostrel::sys {

// The working folder a process was found in: its path, or the errno that kept getcwd from
// telling it (the folder was removed, say).
struct WorkingFolder {
  std::string path;
  int error = 0;
};

// The process's working folder now.
WorkingFolder currentWorkingFolder();

// `path` made absolute against `base` and cleaned lexically (no ".", "..", doubled or trailing
// slashes; "/" stays "/"). Throws SystemError "cannot determine the absolute path of '<path>':
// <reason>" when `path` is relative and `base` holds an error, or is empty ("Invalid argument").
std::string absolutePath(const std::string& path, const WorkingFolder& base);

// Whether something is at `path`, following symbolic links. Absence (ENOENT, or ENOTDIR: a part
// of the path is no folder, so nothing can be below it) is false; any other failure to look
// throws PathError "stat <path>: <reason>".
bool pathExists(const std::string& path);

// Like `pathExists`, but without following a final symbolic link: a dangling link is something
// (PathError "lstat <path>: <reason>").
bool entryExists(const std::string& path);

// Whether `path` is a regular file (following symbolic links) that this process may execute.
bool isExecutableFile(const std::string& path);

// Removes `path` with everything below it without following symbolic links; nothing there is
// no failure. Throws the PathError of the first system call that failed.
void removeTree(const std::string& path);

}  // namespace ostrel::sys
