/*
 * Builds error texts from strerror with the first letter lowered; PathError composes "<operation>
 * <path>: <text>" and keeps operation and path for callers that decide by them.
 */
#include "sys/system_error.hpp"

#include <cctype>
#include <cstring>

namespace ostrel::sys {

std::string lowerFirst(std::string text) {
  // The unsigned char cast keeps tolower defined for bytes above 127.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string errnoText(int code) { return lowerFirst(std::strerror(code)); }

PathError::PathError(std::string operation, std::string path, int code)
    : SystemError(operation + " " + path + ": " + errnoText(code), code),
      operation_(std::move(operation)),
      path_(std::move(path)) {}

PathError pathError(const std::string& operation, const std::string& path, int code) {
  return PathError(operation, path, code);
}

}  // namespace ostrel::sys
