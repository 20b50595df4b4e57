#pragma once
// Owner and group names of files from the local user database, cached per id.
#include <sys/types.h>

#include <string>
#include <unordered_map>

namespace ostrel::publication {

class OwnerNames {
 public:
  // Name of the user `uid`, or "" when the database has none.
  const std::string& user(uid_t uid);
  // Name of the group `gid`, or "" when the database has none.
  const std::string& group(gid_t gid);

 private:
  std::unordered_map<uid_t, std::string> users_;
  std::unordered_map<gid_t, std::string> groups_;
};

}  // namespace ostrel::publication
