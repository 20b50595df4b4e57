#pragma once
// Where a listed path of the app folder really leads once symbolic links are resolved. A
// repository someone else wrote may hold links to any file of the user's; publishing reads only
// files inside the app folder, and never the repository storage (`.git`) in it.
#include <string>

namespace ostrel::publication {

// Where a path leads, and whether it may be read.
struct ResolvedPath {
  std::string path;     // the real path (links resolved fully); empty when it cannot be resolved
  std::string refusal;  // empty when it may be read, else the error naming link and target
};

// Resolves `relative` (a '/'-separated path below the app folder whose real path is
// `realAppDir`). A path that leads outside `realAppDir`, or into a `.git` folder below it, gets
// a refusal naming the symbolic link on the way and its resolved target. A path that cannot be
// resolved (a missing file, a dangling link) gets neither: whoever reads it reports the error.
ResolvedPath resolveInAppFolder(const std::string& realAppDir, const std::string& relative);

// The real path of `folder`, or `folder` itself when it cannot be resolved.
std::string realFolderPath(const std::string& folder);

}  // namespace ostrel::publication
