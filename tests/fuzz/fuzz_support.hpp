#pragma once
// What the fuzz harnesses share: a property check that stops the run with a message, the split
// of one input into several texts, and scratch folders made fresh for each input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::fuzz {

// Reports `what` (a broken property) with `detail` on standard error and aborts, so that both
// libFuzzer and the replay count the input as a crash.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

// Aborts through `fail` unless `condition` holds. A check that holds costs no allocation: where
// a message must be put together, write `if (!condition) fail(...)` so that it is built only
// when needed.
inline void check(bool condition, std::string_view what, std::string_view detail = {}) {
  if (!condition) fail(what, detail);
}

// The input as text.
inline std::string text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Splits `input` at NUL bytes into exactly `count` parts: the last part keeps the rest (NUL
// bytes included), missing parts are empty.
std::vector<std::string> splitParts(const std::string& input, size_t count);

// Splits `input` at every `separator` byte (no limit).
std::vector<std::string> splitAll(const std::string& input, char separator);

// A folder that exists for the life of the object, inside a private base folder of the process
// (under $TMPDIR, else /tmp); removed with everything in it on destruction.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes `bytes` to the file `path` (created or emptied, mode 0600); aborts on failure.
void writeFile(const std::string& path, const std::string& bytes);
// The whole content of the file `path`; aborts when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace ostrel::fuzz
