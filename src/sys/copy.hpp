#pragma once
// Recursive copy of a folder tree into another one, merging with what is already there.
#include <string>

namespace ostrel::sys {

// Copies the folder `source` (a link to a folder is followed at the top only) with everything
// below it into `destination`: missing parents of `destination` are created with the bits 0744,
// folders are created as needed (with the source folder's permission bits) and merged with existing
// ones, regular files are copied over existing files (keeping the source's bits), symbolic links
// are copied as links. Symbolic links in the source are never followed. Throws ostrel::Error naming
// the path that failed; what was copied before the failure stays.
void copyRecursive(const std::string& source, const std::string& destination);

}  // namespace ostrel::sys
