#pragma once
// The one error type of the program: what() is the text the user sees.
#include <stdexcept>
#include <string>

namespace ostrel {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace ostrel
