#pragma once
// The app list read page by page, and the rows the listing commands print for apps and app
// versions.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/records.hpp"

namespace ostrel::platform {

// The paging of the app list (`api/apps/` with limit and offset). The offset moves by what each
// page held, so a platform whose pages are smaller than asked is still read whole (full pages
// give offsets 0, 100, 200, ...). The list never ends with fewer apps than announced: a page
// that ends it early is an error.
class AppsPaging {
 public:
  static constexpr int kPageSize = 100;
  // A platform that keeps inventing apps must not keep the client busy, nor fill its memory:
  // this many apps is far beyond any real account.
  static constexpr int64_t kMaxApps = 100 * kPageSize;

  // The offset to ask the next page at.
  int64_t nextOffset() const { return offset_; }

  // Takes the page asked at nextOffset(). Its apps are kept while fewer than its `count` are
  // gathered (duplicates kept); returns true once `count` apps are gathered. Throws Error
  // "could not get registered apps: the platform announces <count> apps, but ..." with the
  // number gathered when the pages end (an empty page) or repeat (no app not seen before, or
  // a `next` link of an earlier page) before that, and when `kMaxApps` are read without end.
  bool take(const appsResponse& page);

  // The apps gathered, in the order received.
  const std::vector<App>& apps() const { return apps_; }

 private:
  std::vector<App> apps_;
  std::set<int64_t> ids_;
  std::set<std::string> links_;
  int64_t offset_ = 0;
};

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
