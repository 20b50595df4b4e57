#include "cli/unrecoverable.hpp"

#include <ostream>

#include "ui/control_characters.hpp"

namespace ostrel::cli {

int handleUnrecoverableError(const std::exception& error, std::ostream& out) {
  // Error texts carry the platform's details and file names: their control characters are shown.
  out << "Exiting because of an error: " << ui::escapeControlCharacters(error.what()) << std::endl;
  return 1;
}

}  // namespace ostrel::cli
