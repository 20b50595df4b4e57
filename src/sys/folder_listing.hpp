#pragma once
// The entries of one folder.
#include <string>
#include <vector>

namespace ostrel::sys {

// The names of the entries of folder `path`, without "." and "..", sorted bytewise. Throws
// PathError "open <path>: <reason>" when the folder cannot be opened and
// "readdirent <path>: <reason>" when reading it fails.
std::vector<std::string> listFolder(const std::string& path);

}  // namespace ostrel::sys
