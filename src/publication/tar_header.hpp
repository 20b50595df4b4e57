#pragma once
// Header blocks of the source archive: POSIX ustar, with a pax extended header entry in front
// of a file whose values ustar cannot hold.
#include <cstdint>
#include <string>

namespace ostrel::publication {

constexpr size_t kTarBlockSize = 512;

// What the archive records about one regular file.
struct TarFileInfo {
  std::string name;   // path relative to the app folder, '/'-separated
  uint32_t mode = 0;  // permission bits and set-user-id, set-group-id, sticky (mask 07777)
  int64_t uid = 0;
  int64_t gid = 0;
  int64_t size = 0;
  int64_t mtime = 0;  // whole seconds since 1970-01-01 UTC
  std::string uname;
  std::string gname;
};

// The header bytes written before the file's content: either one ustar block, or a pax header
// block, its records padded to whole blocks, and the ustar block. Always a multiple of 512.
std::string tarHeaderBytes(const TarFileInfo& info);

// The pax record "<length> <key>=<value>\n", the length counting the whole record.
std::string paxRecord(const std::string& key, const std::string& value);

// Modification time rounded to the nearest whole second.
int64_t roundToSecond(int64_t seconds, int64_t nanoseconds);

}  // namespace ostrel::publication
