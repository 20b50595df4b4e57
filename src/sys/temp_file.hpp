#pragma once
// Temporary files and folders that are removed on every way out: by the destructor when the stack
// unwinds (normal end or a fatal error) and by the cleanup registry's handlers on SIGINT,
// SIGTERM, SIGHUP and SIGPIPE.
#include <string>

namespace ostrel::sys {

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

// A temporary folder, removed with everything in it.
class TempFolder {
 public:
  // Creates a new folder named `pattern` followed by six random characters (mode 0700), e.g.
  // "/usr/local/bin/.ostrel-upgrade-". Throws Error "mkdtemp <path>: <reason>".
  static TempFolder create(const std::string& pattern);

  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&&) = delete;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Removes the folder tree (if still present), ignoring failures, and forgets its registration.
  ~TempFolder();

  const std::string& path() const { return path_; }
  // Removes the folder tree now; throws Error "remove <path>: <reason>" when that fails.
  void remove();

 private:
  TempFolder(std::string path, int slot) : path_(std::move(path)), slot_(slot) {}
  std::string path_;
  int slot_ = -1;
  bool removed_ = false;
};

}  // namespace ostrel::sys
