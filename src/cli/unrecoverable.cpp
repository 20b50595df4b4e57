#include "cli/unrecoverable.hpp"

#include <ostream>

namespace ostrel::cli {

int handleUnrecoverableError(const std::exception& error, std::ostream& out) {
  out << "Exiting because of an error: " << error.what() << std::endl;
  return 1;
}

}  // namespace ostrel::cli
