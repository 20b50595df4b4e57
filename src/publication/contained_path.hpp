#pragma once
// Where a listed path of the app folder really leads once symbolic links are resolved. A
// repository someone else wrote may hold links to any file of the user's; publishing reads only
// files inside the app folder, and never the repository storage (`.git`) in it.
#include <sys/stat.h>

#include <optional>
#include <string>

#include "sys/unique_fd.hpp"

namespace ostrel::publication {

// Where a path leads, and whether it may be read.
struct ResolvedPath {
  std::string path;      // the real path (links resolved fully); empty when it cannot be resolved
  std::string inside;    // `path` relative to the real app folder when it lies inside, else ""
  std::string refusal;   // empty when it may be read, else the error naming link and target
  int resolveError = 0;  // errno of the failed resolution when `path` is empty
};

// Resolves `relative` (a '/'-separated path below the app folder whose real path is
// `realAppDir`). A path that leads outside `realAppDir`, or into a `.git` folder below it, gets
// a refusal naming the symbolic link on the way and its resolved target. A path that cannot be
// resolved (a missing file, a dangling link) gets neither, only the error of the resolution.
ResolvedPath resolveInAppFolder(const std::string& realAppDir, const std::string& relative);

// A file opened for reading, with what fstat says of the file opened.
struct OpenedFile {
  sys::UniqueFd fd;
  struct stat status {};
};

// Opens `inside` (ResolvedPath::inside: a path without links) beneath the app folder open as
// `appFolderFd`, following no symbolic link and not blocking on a FIFO, so what is read is what
// was checked even when the folder changes meanwhile. Returns nothing when what was opened is
// not a regular file. Throws sys::PathError "open <shownPath>: ..." when the open fails (a link
// put in the way meanwhile included).
std::optional<OpenedFile> openRegularFileInside(int appFolderFd, const std::string& inside,
                                                const std::string& shownPath);

// The real path of `folder`, or `folder` itself when it cannot be resolved.
std::string realFolderPath(const std::string& folder);

}  // namespace ostrel::publication
