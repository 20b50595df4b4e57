#include "sys/system_error.hpp"

#include <cctype>
#include <cstring>

namespace ostrel::sys {

std::string lowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string errnoText(int code) { return lowerFirst(std::strerror(code)); }

Error pathError(const std::string& operation, const std::string& path, int code) {
  return Error(operation + " " + path + ": " + errnoText(code));
}

}  // namespace ostrel::sys
