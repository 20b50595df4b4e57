#pragma once
// Opening a file strictly inside a folder: the path is walked from a descriptor of the folder,
// no symbolic link is followed on the way, and a FIFO does not block the open. A folder swapped
// for a link between a check and the open then makes the open fail instead of reading whatever
// the link leads to.
#include <string>

#include "sys/unique_fd.hpp"

namespace ostrel::sys {

// Opens `relative` ('/'-separated, no "." or ".." components) beneath the folder open as
// `folderFd`, for reading, with openat2 (RESOLVE_BENEATH, RESOLVE_NO_SYMLINKS,
// RESOLVE_NO_MAGICLINKS; O_NOFOLLOW, O_NONBLOCK, O_CLOEXEC). Where the kernel refuses openat2,
// openBeneathByComponents gives the same guarantees. Returns no descriptor, with errno set, when
// the open fails: ELOOP for a symbolic link on the way, EXDEV for a path leaving the folder.
UniqueFd openBeneath(int folderFd, const std::string& relative);

// openBeneath without openat2: one openat per path component, each with O_NOFOLLOW.
UniqueFd openBeneathByComponents(int folderFd, const std::string& relative);

}  // namespace ostrel::sys
