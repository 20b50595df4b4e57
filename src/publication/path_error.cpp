/*
 * Builds "<operation> <path>: <reason>" errors, lowering the first letter of the strerror text, so
 * a reason starting "Permission" starts "permission".
 */
#include "publication/path_error.hpp"

#include <cctype>
#include <cstring>

namespace ostrel::publication {

Error pathError(const std::string& operation, const std::string& path, int code) {
  std::string reason = std::strerror(code);
  if (!reason.empty()) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return Error(operation + " " + path + ": " + reason);
}

}  // namespace ostrel::publication
