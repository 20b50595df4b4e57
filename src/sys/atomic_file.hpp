#pragma once
// Replacing a file so that readers and crashes only ever see the old or the new content.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace ostrel::sys {

// Writes `content` to a new temporary file with mode `mode` in the folder of `path`, flushes it
// to disk and renames it over `path` (the folder must exist). The file ends with `mode` even
// when the old one was wider. A symbolic link at `path` is followed: its target is replaced and
// the link kept. On failure `path` is left untouched, the temporary file is
// removed and ostrel::Error says which step failed and why.
void replaceFileAtomically(const std::string& path, std::string_view content, mode_t mode);

// Removes the temporary files that replaceFileAtomically(`path`, ...) leaves behind when the
// process is killed between creating and renaming one (".<name>.tmp-XXXXXX" beside the file a
// link at `path` points to). Call it only while no other replacement of `path` can be under way
// (under the lock that writers of `path` take). Returns how many were removed; a folder that
// cannot be read removes none, and a file that cannot be removed is left.
int removeStaleReplacements(const std::string& path);

}  // namespace ostrel::sys
