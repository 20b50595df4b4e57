#pragma once
// A small reader of the archives the publication writes, kept apart from the writer so that it
// checks the bytes independently: gzip member, ustar blocks with checksums, pax records.
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::fuzz {

// One file as a reader sees it, pax records applied.
struct TarEntry {
  std::string name;
  uint32_t mode = 0;
  int64_t uid = 0;
  int64_t gid = 0;
  int64_t size = 0;
  int64_t mtime = 0;
  std::string uname;
  std::string gname;
  std::string content;
};

// Inflates one whole gzip member that makes up all of `bytes`; aborts through `fail` otherwise.
std::string gunzip(const std::string& bytes);

// Reads the tar stream `bytes` (regular files, pax headers, two zero blocks at the end, nothing
// else); aborts through `fail` on a bad checksum, a bad pax record or a malformed stream. With
// `contents` false, `bytes` holds headers only and sizes are not followed by content.
std::vector<TarEntry> readTar(const std::string& bytes, bool contents = true);

}  // namespace ostrel::fuzz
