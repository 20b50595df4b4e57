/*
 * Gathers the app list across pages and refuses servers whose paging never completes. It also
 * turns apps and versions into table rows, with a header row first. AppsPaging holds the apps
 * gathered, the ids and next links seen, and the offset. Callers ask at nextOffset, pass each page
 * to take in order, and stop when it returns true.
 */
#include "platform/listing.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "error.hpp"
#include "platform/resources.hpp"

namespace ostrel::platform {

namespace {

// Only A to Z are changed, and every other byte, UTF-8 included, passes through as it is.
std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

bool AppsPaging::take(const appsResponse& page) {
  const auto gathered = [this] { return static_cast<int64_t>(apps_.size()); };
  bool bringsNew = false;
  // Putting insert before || records every id of the page, even after a new one has already been
  // found.
  for (const App& app : page.results) bringsNew = ids_.insert(app.id).second || bringsNew;
  const bool linkRepeats = !page.next.empty() && !links_.insert(page.next).second;
  // A page that brings at least one new id is kept whole, repeats included, but only while the
  // total is short. For example, with count 150, a first page of 100 new apps gathers 100 and the
  // offset becomes 100. A second page of 50 new apps makes 150, and take returns true.
  if (bringsNew && gathered() < page.count) {
    apps_.insert(apps_.end(), page.results.begin(), page.results.end());
  }
  // Complete, also when the total shrank below what was gathered.
  if (gathered() >= page.count) return true;
  // Asking on would not change the outcome: a page with nothing (an empty one) or nothing new
  // ends the list, and so does a server that links to the same next page again.
  if (page.results.empty() || !bringsNew || linkRepeats) {
    throw Error(fmt::format(
        "could not get registered apps: the platform announces {} apps, but its pages {} after {}",
        page.count, page.results.empty() ? "ended" : "repeat", gathered()));
  }
  // The offset counts the results received, so a short page moves it only by its own size.
  offset_ += static_cast<int64_t>(page.results.size());
  // With full pages this stops after 100 pages, the 10000 apps of kMaxApps.
  if (offset_ >= kMaxApps) {
    throw Error(fmt::format(
        "could not get registered apps: the platform announces {} apps, more than the {} this "
        "client reads ({} pages of {})",
        page.count, kMaxApps, kMaxApps / kPageSize, kPageSize));
  }
  return false;
}

std::string versionAuthor(const AppVersion& version) {
  if (version.createdByType != "User") return "";
  const std::optional<instance>& person = version.createdByInstance;
  // An instance without both names reads as a deleted user.
  if (!person || person->firstName.empty() || person->lastName.empty()) return "Deleted user";
  return person->firstName + " " + person->lastName;
}

std::vector<App> appsInListingOrder(const std::vector<App>& apps) {
  std::vector<App> sorted = removeDuplicates(apps);
  // Comparing std::string with < orders by bytes, so upper-case names sort before lower-case ones.
  // stable_sort keeps the earlier order among equal names.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const App& a, const App& b) { return a.shortName < b.shortName; });
  return sorted;
}

std::vector<std::vector<std::string>> appsTableRows(const std::vector<App>& apps) {
  std::vector<std::vector<std::string>> rows = {{"Name", "Full name", "Latest tag", "Status"}};
  for (const App& app : appsInListingOrder(apps)) {
    // An app without a latest version gets empty tag and status cells.
    const latestAppVersion latest = app.latestVersion.value_or(latestAppVersion{});
    rows.push_back({app.shortName, app.fullName, latest.tag, lowerCase(latest.status)});
  }
  return rows;
}

std::vector<std::vector<std::string>> versionsTableRows(const std::vector<AppVersion>& versions) {
  std::vector<std::vector<std::string>> rows = {{"Tag", "Status", "Author", "Created at"}};
  for (const AppVersion& version : versions) {
    rows.push_back(
        {version.tag, lowerCase(version.status), versionAuthor(version), version.createdAt});
  }
  return rows;
}

}  // namespace ostrel::platform
