#pragma once
// The rows the listing commands print for apps and app versions.
#include <string>
#include <vector>

#include "platform/records.hpp"

namespace ostrel::platform {

// The author cell of a version: first and last name of the person for created_by_type "User"
// ("Deleted user" when either name is empty); empty for any other creator (a pipeline).
std::string versionAuthor(const AppVersion& version);

// `apps` as the listing shows them: repeated ids dropped (the first stays), then sorted by short
// name in byte order (stable among equal names).
std::vector<App> appsInListingOrder(const std::vector<App>& apps);

// Header "Name", "Full name", "Latest tag", "Status" and one row per app in listing order; the
// status in lower case.
std::vector<std::vector<std::string>> appsTableRows(const std::vector<App>& apps);

// Header "Tag", "Status", "Author", "Created at" and one row per version in the given order;
// the status in lower case, the creation time as received.
std::vector<std::vector<std::string>> versionsTableRows(const std::vector<AppVersion>& versions);

}  // namespace ostrel::platform
