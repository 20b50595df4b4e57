/*
 * Unpacks an in-memory zip archive in two passes. First, planEntries reads only the central
 * directory: it cleans each target with cleanPath, refuses any outside the destination, and sums
 * the declared sizes against the limits. Only then does unzipBytes walk the plan in archive order,
 * making folders and writing files through writeEntry, which counts the bytes actually read
 * against one shared budget. The archive is discarded on every exit by its unique_ptr; a throw
 * part-way leaves earlier files on disk.
 */
#include "sys/zip.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "error.hpp"
#include "sys/system_error.hpp"
#include "sys/unique_fd.hpp"
#include "sys/write_all.hpp"

namespace ostrel::sys {

namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::unique_ptr<zip_t, ArchiveCloser> openArchive(const std::string& bytes) {
  // libzip reads zero bytes as a new, empty archive; a download of nothing is no archive.
  if (bytes.empty()) throw SystemError("zip: Not a zip archive");
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, so `bytes` stays the caller's and must outlive the
  // archive; unzipBytes keeps both alive together.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw SystemError("zip: " + text);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    // On failure zip_open_from_source does not take the source, so it is freed here.
    zip_source_free(source);
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw SystemError("zip: " + text);
  }
  zip_error_fini(&error);
  return std::unique_ptr<zip_t, ArchiveCloser>(archive);
}

// Write permission for group and others: never given to an extracted file, whatever the entry and
// the umask say, so that no one else can change an executable that lands in a PATH folder.
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

// Permission bits recorded by a Unix archiver; a plain 0666 (0777 for folders) otherwise.
mode_t entryMode(zip_t* archive, zip_uint64_t index, bool folder) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
      system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) {
    // Only the upper 16 bits hold a Unix st_mode; masking with 0777 drops the file type, setuid,
    // setgid and sticky bits, so 0100755 stored as 0100755 << 16 gives 0755.
    return static_cast<mode_t>((attributes >> 16) & 0777);
  }
  return folder ? 0777 : 0666;
}

void makeFolders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // The is_directory check also refuses a path that exists but is not a folder.
  if (error || !std::filesystem::is_directory(path))
    throw SystemError("could not create directory");
}

[[noreturn]] void systemError(const char* operation, const std::string& path, int code) {
  throw SystemError(fmt::format("{} {}: {}", operation, path, std::strerror(code)), code);
}

[[noreturn]] void tooLarge(uint64_t maxBytes) {
  throw SystemError(fmt::format("zip: the archive unpacks to more than {} bytes", maxBytes));
}

// Writes one file entry, taking what it writes from `budget` (the bytes the archive may still
// unpack to).
void writeEntry(zip_t* archive, zip_uint64_t index, const std::string& target, mode_t mode,
                uint64_t& budget, uint64_t maxBytes) {
  const std::string parent = std::filesystem::path(target).parent_path().string();
  std::error_code ignored;
  // Errors are ignored here: a missing parent makes the open below fail and report its own errno.
  std::filesystem::create_directories(parent, ignored);

  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) throw SystemError(fmt::format("zip: {}", zip_strerror(archive)));
  // O_NOFOLLOW refuses a symbolic link as the last element, and O_TRUNC empties an existing file;
  // the mode only applies when the file is created and is further reduced by the umask.
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                      mode & ~kWritableByOthers));
  if (!out) systemError("open", target, errno);

  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
    if (got < 0) throw SystemError(fmt::format("zip: {}", zip_file_strerror(entry.get())));
    if (got == 0) break;
    // Checked before subtracting so the budget never wraps: with 100 bytes left, a read of 150
    // throws.
    if (static_cast<uint64_t>(got) > budget) tooLarge(maxBytes);
    budget -= static_cast<uint64_t>(got);
    const int error = writeAll(out.get(), std::string_view(buffer, static_cast<size_t>(got)));
    if (error != 0) systemError("write", target, error);
  }
  // The close result is checked because a failed write may only be reported at close.
  if (out.close() != 0) systemError("close", target, errno);
}

struct PlannedEntry {
  zip_uint64_t index;
  std::string target;
  bool folder;
};

// Every entry's target, checked against the destination and the limits from the central
// directory alone, so that a refused archive writes nothing.
std::vector<PlannedEntry> planEntries(zip_t* archive, const std::string& destination,
                                      const ZipLimits& limits) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // A negative count is libzip's error.
  if (count < 0 || static_cast<uint64_t>(count) > limits.maxEntries) {
    throw SystemError("unexpected number of files");
  }
  const std::string root = cleanPath(destination);
  // With destination "/" the prefix stays "/" rather than "//"; the size test then refuses the
  // target "/" itself, as from an entry "..".
  const std::string prefix = root == "/" ? root : root + "/";
  std::vector<PlannedEntry> planned;
  uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    // Raw names are the stored bytes without any encoding conversion.
    const char* rawName = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (rawName == nullptr) throw SystemError(fmt::format("zip: {}", zip_strerror(archive)));
    const std::string name = rawName;
    const std::string target = cleanPath(destination + "/" + name);
    // Example: destination "out" gives prefix "out/"; entry "../x" cleans to "x" and entry "./" to
    // "out", both refused.
    if (target.rfind(prefix, 0) != 0 || target.size() == prefix.size()) {
      throw SystemError(fmt::format("{}: illegal file path", target));
    }
    // An entry is treated as a folder only when its name ends in a slash.
    const bool folder = !name.empty() && name.back() == '/';
    zip_stat_t stat;
    if (!folder && zip_stat_index(archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
      // Comparing against the remaining room instead of adding avoids overflow: limit 1000, 900
      // declared, a size of 200 exceeds the 100 left and throws.
      if (stat.size > limits.maxTotalBytes - declared) tooLarge(limits.maxTotalBytes);
      declared += stat.size;
    }
    planned.push_back({index, target, folder});
  }
  return planned;
}

}  // namespace

// A ".." with nothing to remove is kept in a relative path but dropped at the root: "a/../../b"
// gives "../b", "/../b" gives "/b". The loop runs to start == size so a trailing element is seen.
std::string cleanPath(const std::string& path) {
  const bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string cleaned = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) cleaned += '/';
    cleaned += parts[i];
  }
  return cleaned.empty() ? "." : cleaned;
}

std::vector<std::string> unzipBytes(const std::string& bytes, const std::string& destination,
                                    const ZipLimits& limits) {
  auto archive = openArchive(bytes);
  const std::vector<PlannedEntry> planned = planEntries(archive.get(), destination, limits);
  // The budget starts full again because the declared sizes checked by planEntries may understate
  // what is actually unpacked.
  uint64_t budget = limits.maxTotalBytes;
  std::vector<std::string> targets;
  for (const PlannedEntry& entry : planned) {
    targets.push_back(entry.target);
    if (entry.folder) {
      makeFolders(entry.target);
    } else {
      writeEntry(archive.get(), entry.index, entry.target,
                 entryMode(archive.get(), entry.index, false), budget, limits.maxTotalBytes);
    }
  }
  return targets;
}

}  // namespace ostrel::sys
