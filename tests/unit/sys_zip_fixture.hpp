#pragma once
// Builds zip archives in memory for tests, with Unix permission bits per entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel::sys::testing {

// A name ending in "/" is a folder entry.
struct ZipEntry {
  std::string name;
  std::string data;
  unsigned mode;
};

inline mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

inline std::string makeZip(const std::vector<ZipEntry>& entries) {
  // libzip writes no file for an empty archive: the bare end-of-directory record is one.
  if (entries.empty()) return std::string("PK\x05\x06", 4) + std::string(18, '\0');
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("zip-fixture-" + std::to_string(::getpid()) + ".zip"))
                               .string();
  std::remove(path.c_str());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const auto& entry : entries) {
    zip_int64_t index;
    const bool folder = !entry.name.empty() && entry.name.back() == '/';
    if (folder) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
    }
    EXPECT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
    const unsigned type = folder ? 0040000 : 0100000;
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     (type | entry.mode) << 16);
  }
  EXPECT_EQ(zip_close(archive), 0);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::remove(path.c_str());
  return bytes.str();
}

}  // namespace ostrel::sys::testing
