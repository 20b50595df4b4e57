#pragma once
// The texts of system errors as this program writes them: the C library's message with its
// first letter in lower case, after "<operation> <path>: ".
#include <string>

#include "error.hpp"

namespace ostrel::sys {

// strerror(`code`) with its first letter in lower case, e.g. "no such file or directory".
std::string errnoText(int code);

// `text` with its first letter in lower case (e.g. a signal's description).
std::string lowerFirst(std::string text);

// What this layer throws: a failure of the system (or of what it read from it) with its text;
// `code` is the errno behind it, 0 when there is none (a malformed archive, for instance).
class SystemError : public Error {
 public:
  explicit SystemError(const std::string& message, int code = 0) : Error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// The error of one system call on one path, "<operation> <path>: <errnoText(code)>"; it keeps
// its parts for the callers that decide by them (a missing folder may be no failure at all).
class PathError : public SystemError {
 public:
  PathError(std::string operation, std::string path, int code);
  const std::string& operation() const { return operation_; }
  const std::string& path() const { return path_; }

 private:
  std::string operation_;
  std::string path_;
};

// PathError "<operation> <path>: <errnoText(code)>", e.g. "open /a/b: permission denied".
PathError pathError(const std::string& operation, const std::string& path, int code);

}  // namespace ostrel::sys
