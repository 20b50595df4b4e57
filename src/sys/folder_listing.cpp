/*
 * Lists a folder with opendir and readdir; the unique_ptr closes the DIR on every exit, including
 * both throws.
 */
#include "sys/folder_listing.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "sys/system_error.hpp"

namespace ostrel::sys {

std::vector<std::string> listFolder(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) throw pathError("open", path, errno);
  std::vector<std::string> names;
  // readdir() tells the end from a failure only through errno.
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    // Reset after each entry, so a nonzero errno after the loop can only come from the readdir
    // call that ended it.
    errno = 0;
  }
  if (errno != 0) throw pathError("readdirent", path, errno);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ostrel::sys
