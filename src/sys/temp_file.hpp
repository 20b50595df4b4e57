#pragma once
// Temporary files that are removed on every way out: by the destructor when the stack unwinds
// (normal end or a fatal error) and by the cleanup registry's handlers on SIGINT/SIGTERM/SIGHUP.
#include <string>

namespace ostrel::sys {

// The system's temporary folder: TMPDIR when set and not empty, else "/tmp".
std::string tempDirectory();

class TempFile {
 public:
  // Creates a new, empty, closed file in `dir` named `prefix`, a random decimal number and
  // `suffix`, exclusively and with mode 0600. Throws Error when no name can be created or
  // "could not close temp file" when closing fails.
  static TempFile create(const std::string& dir, const std::string& prefix,
                         const std::string& suffix);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Removes the file (if still present) and forgets its registration.
  ~TempFile();

  // Full path of the file.
  const std::string& path() const { return path_; }
  // Removes the file now; later calls and the destructor do nothing more.
  void remove() noexcept;

 private:
  TempFile(std::string path, int slot) : path_(std::move(path)), slot_(slot) {}
  std::string path_;
  int slot_ = -1;
  bool removed_ = false;
};

}  // namespace ostrel::sys
