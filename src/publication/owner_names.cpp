/*
 * Resolves user and group ids to names with the reentrant lookup calls. Every result is stored,
 * empty ones included, so each id is looked up at most once per OwnerNames object.
 */
#include "publication/owner_names.hpp"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <vector>

namespace ostrel::publication {
namespace {

constexpr size_t kMaxBuffer = 1 << 20;

std::string lookupUser(uid_t uid) {
  std::vector<char> buffer(1024);
  while (true) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    int rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small: it doubles from 1 KiB up to 1 MiB, and past that the
    // error yields an empty name.
    if (rc == ERANGE && buffer.size() < kMaxBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return rc == 0 && found != nullptr ? std::string(found->pw_name) : std::string();
  }
}

std::string lookupGroup(gid_t gid) {
  std::vector<char> buffer(1024);
  while (true) {
    struct group entry {};
    struct group* found = nullptr;
    int rc = getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < kMaxBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return rc == 0 && found != nullptr ? std::string(found->gr_name) : std::string();
  }
}

}  // namespace

const std::string& OwnerNames::user(uid_t uid) {
  auto it = users_.find(uid);
  // The returned reference stays valid, because later inserts into an unordered_map do not move
  // its elements, even on rehash.
  if (it == users_.end()) it = users_.emplace(uid, lookupUser(uid)).first;
  return it->second;
}

const std::string& OwnerNames::group(gid_t gid) {
  auto it = groups_.find(gid);
  if (it == groups_.end()) it = groups_.emplace(gid, lookupGroup(gid)).first;
  return it->second;
}

}  // namespace ostrel::publication
