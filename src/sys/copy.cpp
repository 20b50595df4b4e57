/*
 * Copies a folder tree into a destination, merging it with what is already there. copyRecursive
 * checks that the source is a folder, creates the missing parents of the destination with mode
 * 0744, and then hands over to copyFolder. copyFolder examines each entry by its own status,
 * without following links, and passes it to copyLink, to copyFolder again, or to copyFile. Every
 * failure goes through fail, which throws SystemError with the step, the path and the system
 * message.
 */
#include "sys/copy.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "error.hpp"
#include "sys/system_error.hpp"

namespace fs = std::filesystem;

namespace ostrel::sys {

namespace {

// The message reads as the step, the path, ": " and ec.message(), and the error number goes with
// it.
[[noreturn]] void fail(const std::string& what, const fs::path& path, const std::error_code& ec) {
  throw SystemError(what + " " + path.string() + ": " + ec.message(), ec.value());
}

void copyLink(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // The link's stored target is copied unchanged, so a relative target stays relative to the new
  // location.
  fs::path target = fs::read_symlink(from, ec);
  if (ec) fail("read link", from, ec);
  // An existing link or file at the destination is removed first because create_symlink fails on a
  // name that is taken; a folder there is left, so create_symlink reports the failure.
  if (fs::is_symlink(fs::symlink_status(to, ec)) ||
      fs::is_regular_file(fs::symlink_status(to, ec))) {
    fs::remove(to, ec);
    if (ec) fail("remove", to, ec);
  }
  fs::create_symlink(target, to, ec);
  if (ec) fail("create link", to, ec);
}

void copyFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // An existing link at the destination is replaced, never written through.
  if (fs::is_symlink(fs::symlink_status(to, ec))) {
    fs::remove(to, ec);
    if (ec) fail("remove", to, ec);
  }
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) fail("copy", from, ec);
}

void copyFolder(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // symlink_status is used so that a link at the destination counts as "not a folder" and throws,
  // instead of being followed.
  fs::file_status status = fs::symlink_status(to, ec);
  if (!fs::exists(status)) {
    fs::create_directory(to, ec);
    if (ec) fail("create folder", to, ec);
    // The new folder takes the source's permission bits rather than the ones the umask left.
    fs::permissions(to, fs::status(from).permissions(), ec);
    if (ec) fail("set permissions of", to, ec);
  } else if (!fs::is_directory(status)) {
    throw SystemError("copy " + from.string() + ": " + to.string() + " exists and is not a folder");
  }
  fs::directory_iterator entries(from, ec);
  if (ec) fail("read folder", from, ec);
  for (const fs::directory_entry& entry : entries) {
    fs::file_status kind = entry.symlink_status(ec);
    if (ec) fail("examine", entry.path(), ec);
    fs::path target = to / entry.path().filename();
    if (fs::is_symlink(kind)) {
      copyLink(entry.path(), target);
    } else if (fs::is_directory(kind)) {
      copyFolder(entry.path(), target);
    } else if (fs::is_regular_file(kind)) {
      copyFile(entry.path(), target);
    }
    // Sockets, fifos and devices have no place in an install folder: skipped.
  }
}

// Creates the missing folders above `path` with the bits 0744.
void createParents(const fs::path& path) {
  fs::path partial;
  fs::path parent = path.parent_path();
  for (const fs::path& element : parent) {
    // The path is built one element at a time, so "/x/y" tries "/", then "/x", then "/x/y". EEXIST
    // is tolerated, so existing parents pass.
    partial /= element;
    if (::mkdir(partial.c_str(), 0744) != 0 && errno != EEXIST) {
      fail("create folder", partial, std::error_code(errno, std::generic_category()));
    }
  }
}

}  // namespace

void copyRecursive(const std::string& source, const std::string& destination) {
  std::error_code ec;
  // Because status follows links, a link to a folder passes this check; a source that cannot be
  // examined fails it too.
  if (!fs::is_directory(fs::status(source, ec))) {
    throw SystemError("copy " + source + ": not a folder");
  }
  // Normalising removes "." and ".." first, so "x/../y/dest" creates only "y".
  createParents(fs::path(destination).lexically_normal());
  copyFolder(source, destination);
}

}  // namespace ostrel::sys
