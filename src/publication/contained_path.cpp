/*
 * Judges where listed app paths lead. realpath resolves links, and a string-prefix check against
 * the app folder's real path decides whether the result may be read. resolveInAppFolder returns
 * the path relative to that folder, or a refusal naming the first leading component that resolves
 * outside it or into `.git`. openRegularFileInside then opens that link-free relative path beneath
 * the folder's descriptor and reports fstat of the opened file.
 */
#include "publication/contained_path.hpp"

#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <optional>

#include "sys/open_beneath.hpp"
#include "sys/system_error.hpp"

namespace ostrel::publication {
namespace {

// On failure `errno` still holds realpath's error; resolveInAppFolder reads it before any other
// call.
std::optional<std::string> realPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

// Why `resolved` may not be read, or an empty text when it may.
std::string refusal(const std::string& realAppDir, const std::string& resolved) {
  if (resolved == realAppDir) return "";
  // The trailing slash keeps "/srv/app2" from passing as inside "/srv/app". When the app folder is
  // "/", every absolute path lies inside.
  if (!resolved.starts_with(realAppDir == "/" ? "/" : realAppDir + "/")) {
    return "outside the app folder";
  }
  // The appended '/' lets a final ".git" match too: "sub/.git" becomes "sub/.git/", which contains
  // "/.git/".
  std::string inside = resolved.substr(realAppDir.size() + (realAppDir == "/" ? 0 : 1)) + "/";
  if (inside.starts_with(".git/") || inside.find("/.git/") != std::string::npos) {
    return "inside a repository's .git folder";
  }
  return "";
}

// The first leading part of `relative` that resolves where it may not: that part is the link.
std::string offendingLink(const std::string& realAppDir, const std::string& relative) {
  // Tries leading parts from the shortest: "a/b/c" tries "a", then "a/b". Parts that cannot be
  // resolved are passed over; when no part offends, the whole path is named.
  for (size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1)) {
    std::string part = relative.substr(0, slash);
    std::optional<std::string> resolved = realPath(realAppDir + "/" + part);
    if (resolved && !refusal(realAppDir, *resolved).empty()) return part;
  }
  return relative;
}

}  // namespace

ResolvedPath resolveInAppFolder(const std::string& realAppDir, const std::string& relative) {
  std::optional<std::string> resolved = realPath(realAppDir + "/" + relative);
  if (!resolved) {
    const int error = errno;
    return {"", "", "", error};
  }
  std::string why = refusal(realAppDir, *resolved);
  if (why.empty()) {
    // Skips the folder and its separator: for "/srv/app" and "/srv/app/x/y", 9 characters leave
    // "x/y".
    const size_t prefix = realAppDir == "/" ? 1 : realAppDir.size() + 1;
    return {*resolved, *resolved == realAppDir ? "" : resolved->substr(prefix), "", 0};
  }
  std::string link = offendingLink(realAppDir, relative);
  // Falls back to the full resolution when the named part itself cannot be resolved.
  std::string target = realPath(realAppDir + "/" + link).value_or(*resolved);
  return {*resolved, "",
          "refusing to publish the symbolic link '" + link + "': it resolves to '" + target +
              "', " + why,
          0};
}

std::optional<OpenedFile> openRegularFileInside(int appFolderFd, const std::string& inside,
                                                const std::string& shownPath) {
  OpenedFile opened;
  opened.fd = sys::openBeneath(appFolderFd, inside);
  if (!opened.fd) throw sys::pathError("open", shownPath, errno);
  if (::fstat(opened.fd.get(), &opened.status) != 0) {
    throw sys::pathError("stat", shownPath, errno);
  }
  // The returned descriptor is closed when `opened` goes out of scope here.
  if (!S_ISREG(opened.status.st_mode)) return std::nullopt;
  return opened;
}

std::string realFolderPath(const std::string& folder) { return realPath(folder).value_or(folder); }

}  // namespace ostrel::publication
