/*
 * Picks the folder a runtime command works on: a positional name wins over --app-dir and prints
 * the deprecation warning. namesAppFolder tests a path with stat.
 */
#include "runtime/app_dir_argument.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <ostream>

namespace ostrel::runtime {

std::string deprecatedAppNameWarning(const std::string& name) {
  return fmt::format(
      "WARNING: providing <APPNAME> as an argument will be removed in the future. Please provide "
      "the app directory using '--app-dir {0}', or call the command from within the app folder "
      "directly and omit '{0}' altogether.",
      name);
}

std::string appDirArgument(const std::string& appDirFlag, const std::vector<std::string>& args,
                           std::ostream& out) {
  if (args.empty()) return appDirFlag;
  out << deprecatedAppNameWarning(args.front()) << '\n';
  return args.front();
}

bool namesAppFolder(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links; any failure, absence included, gives false.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace ostrel::runtime
