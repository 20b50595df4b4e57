#pragma once
// Extraction of zip archives held in memory, with every entry kept inside the destination.
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::sys {

// Extracts every entry of the zip archive `bytes` below the folder `destination`, in archive
// order, and returns the target paths created (files and folders). A target is the destination
// joined with the entry's name and cleaned lexically; one that does not lie strictly inside the
// destination stops with "<target>: illegal file path" (a leading "/" lands inside). Folders
// are made with 0777 before the umask ("could not create directory" on failure); files get the
// entry's permission bits (setuid, setgid and sticky dropped) and are never followed through
// symbolic links. An entry larger than `maxEntryBytes` uncompressed stops with an error.
// Throws Error with the archive reader's message for a malformed archive.
std::vector<std::string> unzipBytes(const std::string& bytes, const std::string& destination,
                                    uint64_t maxEntryBytes = uint64_t{1} << 30);

// Lexical cleaning of a slash-separated path: drops "." elements and empty elements,
// resolves ".." against the element before it (at the root it stays at the root).
std::string cleanPath(const std::string& path);

}  // namespace ostrel::sys
