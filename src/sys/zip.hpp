#pragma once
// Extraction of zip archives held in memory, with every entry kept inside the destination and
// the archive's size bounded before and while anything is written.
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::sys {

// What an archive may hold. A few kilobytes of deflated zeros unpack to gigabytes, so both
// bounds are enforced before the first byte is written (from the central directory) and again
// while writing (a directory can understate sizes).
struct ZipLimits {
  // Entries (files and folders) the central directory may list; more stop with
  // "unexpected number of files" before anything is written.
  uint64_t maxEntries = 0;
  // Uncompressed bytes that all files together may unpack to.
  uint64_t maxTotalBytes = 0;
};

// Extracts every entry of the zip archive `bytes` below the folder `destination`, in archive
// order, and returns the target paths created (files and folders). A target is the destination
// joined with the entry's name and cleaned lexically; one that does not lie strictly inside the
// destination stops with "<target>: illegal file path" (a leading "/" lands inside). The entry
// count, every name and the sizes the directory declares are checked against `limits` before
// anything is written; the bytes actually written are counted against maxTotalBytes too
// ("zip: the archive unpacks to more than N bytes"). Folders are made with 0777 before the umask
// ("could not create directory" on failure); files get the entry's permission bits without
// setuid, setgid, sticky and write for group and others (also under a umask of 0), and are never
// followed through symbolic links. Throws Error with the archive reader's message for a
// malformed archive; what was written before a failure stays.
std::vector<std::string> unzipBytes(const std::string& bytes, const std::string& destination,
                                    const ZipLimits& limits);

// Lexical cleaning of a slash-separated path: drops "." elements and empty elements,
// resolves ".." against the element before it (at the root it stays at the root).
std::string cleanPath(const std::string& path);

}  // namespace ostrel::sys
