#include "platform/listing.hpp"

#include <algorithm>

#include "platform/resources.hpp"

namespace ostrel::platform {

namespace {

std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string versionAuthor(const AppVersion& version) {
  if (version.createdByType != "User") return "";
  const std::optional<instance>& person = version.createdByInstance;
  if (!person || person->firstName.empty() || person->lastName.empty()) return "Deleted user";
  return person->firstName + " " + person->lastName;
}

std::vector<App> appsInListingOrder(const std::vector<App>& apps) {
  std::vector<App> sorted = removeDuplicates(apps);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const App& a, const App& b) { return a.shortName < b.shortName; });
  return sorted;
}

std::vector<std::vector<std::string>> appsTableRows(const std::vector<App>& apps) {
  std::vector<std::vector<std::string>> rows = {{"Name", "Full name", "Latest tag", "Status"}};
  for (const App& app : appsInListingOrder(apps)) {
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
