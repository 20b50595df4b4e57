#include "runtime/child_process.hpp"

namespace ostrel::runtime {

void combine(std::map<std::string, std::string>& destination,
             const std::map<std::string, std::string>& source) {
  for (const auto& [key, value] : source) destination[key] = value;
}

std::string printableCommand(const sys::ProcessSpec& process) {
  std::string line;
  auto append = [&line](const std::string& element) {
    if (element.find(' ') == std::string::npos) {
      line += " " + element;
    } else {
      line += " \"" + element + "\"";
    }
  };
  append(process.program);
  for (const auto& arg : process.args) append(arg);
  return line;
}

}  // namespace ostrel::runtime
