#pragma once
// The source archive of a publication: the app's files as a gzip-compressed tar stream.
#include <cstdint>
#include <string>
#include <vector>

#include "publication/gzip_writer.hpp"

namespace ostrel::publication {

// One file as it went into an archive: its path there and its size in bytes.
struct PackedFile {
  std::string path;
  int64_t size = 0;

  bool operator==(const PackedFile&) const = default;
};

// Packs the files `paths` (relative to the absolute folder `appDir`, in that order) into the
// archive `archivePath`, created or emptied. Symbolic links are followed while they lead to a
// place inside the app folder (outside it, or into a `.git` folder, the packing stops with an
// error naming the link and its target); anything that is not a regular file is skipped. Each
// file is opened beneath a descriptor of the app folder, and its header describes what was
// opened, so changes to the folder during packing cannot lead the reading elsewhere. Throws
// Error with the first failure; the tar and gzip streams are ended and the file closed on every way
// out. `threads` compress in parallel. Returns the files packed, in archive order.
std::vector<PackedFile> tarFiles(const std::string& appDir, const std::vector<std::string>& paths,
                                 const std::string& archivePath,
                                 unsigned threads = defaultCompressionThreads());

}  // namespace ostrel::publication
