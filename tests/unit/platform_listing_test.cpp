#include <gtest/gtest.h>

#include "platform/listing.hpp"

namespace ostrel::platform {
namespace {

using Rows = std::vector<std::vector<std::string>>;

App app(int64_t id, const std::string& shortName, const std::string& tag = "",
        const std::string& status = "") {
  return App{id, shortName, "team." + shortName, "", latestAppVersion{tag, status}};
}

TEST(AppsTableRows, SortedByShortNameInByteOrderWithoutRepeatedIds) {
  const Rows rows = appsTableRows({app(1, "zeta", "v3", "PUBLISHED"), app(2, "alpha"),
                                   app(3, "Beta", "v1", "Failed"), app(1, "zeta")});
  EXPECT_EQ(rows, (Rows{{"Name", "Full name", "Latest tag", "Status"},
                        {"Beta", "team.Beta", "v1", "failed"},
                        {"alpha", "team.alpha", "", ""},
                        {"zeta", "team.zeta", "v3", "published"}}));
  EXPECT_EQ(appsTableRows({}), (Rows{{"Name", "Full name", "Latest tag", "Status"}}));
  App withoutVersion = app(4, "a");
  withoutVersion.latestVersion.reset();
  EXPECT_EQ(appsTableRows({withoutVersion}).at(1),
            (std::vector<std::string>{"a", "team.a", "", ""}));
}

TEST(VersionAuthor, PersonPipelineOrDeletedUser) {
  struct Case {
    std::string type;
    std::string first;
    std::string last;
    std::string author;
  };
  const Case cases[] = {
      {"User", "Ada", "Lovelace", "Ada Lovelace"}, {"User", "Ada", "", "Deleted user"},
      {"User", "", "Lovelace", "Deleted user"},    {"User", "", "", "Deleted user"},
      {"Pipeline", "Ada", "Lovelace", ""},         {"", "", "", ""},
  };
  AppVersion withoutPerson;
  withoutPerson.createdByType = "User";
  EXPECT_EQ(versionAuthor(withoutPerson), "Deleted user");
  for (const auto& c : cases) {
    AppVersion version;
    version.createdByType = c.type;
    version.createdByInstance = instance{1, c.first, c.last, ""};
    EXPECT_EQ(versionAuthor(version), c.author) << c.type << "/" << c.first << "/" << c.last;
  }
}

TEST(VersionsTableRows, KeepsThePlatformOrder) {
  AppVersion newer;
  newer.tag = "v2";
  newer.status = "PUBLISHING";
  newer.createdAt = "2026-01-05T09:32:00Z";
  AppVersion older = newer;
  older.tag = "v1";
  older.status = "PUBLISHED";
  older.createdByType = "User";
  older.createdByInstance = instance{1, "Dee", "Veloper", "d@x"};
  EXPECT_EQ(versionsTableRows({newer, older}),
            (Rows{{"Tag", "Status", "Author", "Created at"},
                  {"v2", "publishing", "", "2026-01-05T09:32:00Z"},
                  {"v1", "published", "Dee Veloper", "2026-01-05T09:32:00Z"}}));
}

}  // namespace
}  // namespace ostrel::platform
