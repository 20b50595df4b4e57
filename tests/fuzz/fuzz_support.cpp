/*
 * Helpers for the fuzz harnesses: fail reports a broken property and aborts, splitParts and
 * splitAll cut an input at separator bytes, and ScratchFolder with the file helpers gives each
 * input a fresh folder. Every ScratchFolder lives inside one base folder per process, made on
 * first use and removed by an exit handler.
 */
#include "fuzz_support.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ostrel::fuzz {

namespace {

// The path of the process's base folder; plain storage, so that it outlives every destructor
// and the exit handler that removes the folder can still read it.
char baseBuffer[4096];

void removeBaseFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(baseBuffer, ignored);
}

// The process's base folder, made on first use and removed at exit.
const char* baseFolder() {
  // An empty buffer means the base folder is not made yet; after mkdtemp it holds the real path.
  if (baseBuffer[0] == '\0') {
    const char* tmp = std::getenv("TMPDIR");
    const std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ostrel-fuzz-XXXXXX";
    // The >= leaves at least one zero byte after the copied pattern, which copy does not terminate
    // itself.
    if (pattern.size() >= sizeof baseBuffer) fail("TMPDIR is too long", pattern);
    pattern.copy(baseBuffer, pattern.size());
    if (::mkdtemp(baseBuffer) == nullptr) fail("cannot create a scratch folder", pattern);
    std::atexit(removeBaseFolder);
  }
  return baseBuffer;
}

}  // namespace

void fail(std::string_view what, std::string_view detail) {
  // %.*s with an explicit size prints string_views that need not end in a NUL; the flush keeps
  // abort from losing the message.
  std::fprintf(stderr, "\n*** fuzz property broken: %.*s\n", static_cast<int>(what.size()),
               what.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "*** %.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::fflush(stderr);
  std::abort();
}

// Example: "a\0b\0c" with count 2 gives "a" and "b\0c"; "a" with count 3 gives "a", "", "".
std::vector<std::string> splitParts(const std::string& input, size_t count) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() + 1 < count) {
    const size_t nul = input.find('\0', start);
    if (nul == std::string::npos) break;
    parts.push_back(input.substr(start, nul - start));
    start = nul + 1;
  }
  parts.push_back(start <= input.size() ? input.substr(start) : std::string());
  parts.resize(count);
  return parts;
}

std::vector<std::string> splitAll(const std::string& input, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = input.find(separator, start);
    if (end == std::string::npos) break;
    parts.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  // The text after the last separator is always added, so "" gives one empty part and a trailing
  // separator gives a trailing empty part.
  parts.push_back(input.substr(start));
  return parts;
}

ScratchFolder::ScratchFolder() {
  static unsigned long counter = 0;
  // Folders are numbered per process; a leftover folder with the same name is removed before it is
  // made again.
  path_ = std::string(baseFolder()) + "/" + std::to_string(++counter);
  std::error_code error;
  std::filesystem::remove_all(path_, error);
  if (!std::filesystem::create_directory(path_, error)) fail("cannot create", path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& bytes) {
  // O_TRUNC empties an existing file; the 0600 mode applies only when the file is created.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot create", path);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) fail("cannot write", path);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read", path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace ostrel::fuzz
