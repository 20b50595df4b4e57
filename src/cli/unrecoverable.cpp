#include "cli/unrecoverable.hpp"

#include <cstdlib>
#include <iostream>

namespace ostrel::cli {

int handleUnrecoverableError(const std::exception& error, std::ostream& out) {
  out << "Exiting because of an error: " << error.what() << std::endl;
  return 1;
}

[[noreturn]] void exitUnrecoverable(const std::exception& error) {
  handleUnrecoverableError(error, std::cout);
  std::cerr.flush();
  std::quick_exit(1);
}

}  // namespace ostrel::cli
