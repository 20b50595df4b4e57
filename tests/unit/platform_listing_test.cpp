/*
 * Tests the listing helpers. AppsPaging is asked for the next offset and fed each page through
 * take until it reports the list complete. It throws an Error when the platform's pages end early,
 * repeat or run past the client's limit. The file also covers the table rows built for apps and
 * versions, including how a version's author is named.
 */
#include <gtest/gtest.h>

#include <optional>

#include "error.hpp"
#include "platform/listing.hpp"

namespace ostrel::platform {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Builds an App whose full name is the short name after "team." and whose latest version carries
// `tag` and `status`.
App app(int64_t id, const std::string& shortName, const std::string& tag = "",
        const std::string& status = "") {
  return App{id, shortName, "team." + shortName, "", latestAppVersion{tag, status}};
}

// A page of `n` apps with ids from `firstId` on, announcing `count`.
appsResponse page(int64_t count, int64_t firstId, int n, const std::string& next = "") {
  appsResponse answer{count, {}, next};
  for (int i = 0; i < n; ++i) answer.results.push_back(app(firstId + i, "a"));
  return answer;
}

// In "repeated ids count as gathered", ids 0-1 then 1-2 give 4 apps and a second offset of 2,
// since the offset moves by what the page held, not by distinct ids. In "count shrinks", the 200
// already gathered meet the new count of 150, so the list ends complete.
TEST(AppsPaging, MovesTheOffsetByWhatEachPageHeldAndNeverEndsShort) {
  struct Case {
    const char* name;
    std::vector<appsResponse> pages;
    std::vector<int64_t> offsets;  // asked before each page
    size_t apps;                   // gathered when complete
    std::string error;             // or the error that ends the paging after the last page
  };
  const std::string fewer = "could not get registered apps: the platform announces ";
  const Case cases[] = {
      {"no apps", {page(0, 0, 0)}, {0}, 0, ""},
      {"full pages",
       {page(250, 0, 100), page(250, 100, 100), page(250, 200, 50)},
       {0, 100, 200},
       250,
       ""},
      {"pages capped at 50",
       {page(150, 0, 50), page(150, 50, 50), page(150, 100, 50)},
       {0, 50, 100},
       150,
       ""},
      {"pages of varying size",
       {page(120, 0, 100), page(120, 100, 7), page(120, 107, 13)},
       {0, 100, 107},
       120,
       ""},
      {"count shrinks between pages", {page(250, 0, 100), page(150, 100, 100)}, {0, 100}, 200, ""},
      {"repeated ids count as gathered", {page(3, 0, 2), page(3, 1, 2)}, {0, 2}, 4, ""},
      {"an empty page before the count",
       {page(150, 0, 50), page(150, 50, 50), page(150, 0, 0)},
       {0, 50, 100},
       0,
       fewer + "150 apps, but its pages ended after 100"},
      {"an empty first page",
       {page(5, 0, 0)},
       {0},
       0,
       fewer + "5 apps, but its pages ended after 0"},
      {"the same page again",
       {page(1000000000, 0, 100), page(1000000000, 0, 100)},
       {0, 100},
       0,
       fewer + "1000000000 apps, but its pages repeat after 100"},
      {"the same link to the next page again",
       {page(1000000000, 0, 100, "https://h/?offset=100"),
        page(1000000000, 100, 100, "https://h/?offset=100")},
       {0, 100},
       0,
       fewer + "1000000000 apps, but its pages repeat after 200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppsPaging paging;
    std::vector<int64_t> offsets;
    std::optional<bool> complete;
    std::string error;
    for (const appsResponse& answer : c.pages) {
      // Guards that no case feeds a page after take has reported the list complete.
      ASSERT_FALSE(complete.value_or(false)) << "asked on after the list was complete";
      offsets.push_back(paging.nextOffset());
      try {
        complete = paging.take(answer);
      } catch (const Error& e) {
        error = e.what();
        break;
      }
    }
    EXPECT_EQ(offsets, c.offsets);
    EXPECT_EQ(error, c.error);
    // Gathered apps are checked only for cases that end without an error.
    if (c.error.empty()) {
      EXPECT_TRUE(complete.value_or(false));
      EXPECT_EQ(paging.apps().size(), c.apps);
    }
  }
}

// Each page that leaves the list incomplete adds one to `pages`, and the page that throws is the
// last. With pages of 100 that is 100 pages, and with pages of 50 it is 200: 10000 apps either
// way.
TEST(AppsPaging, APlatformThatKeepsInventingAppsIsCutOffAfterTenThousand) {
  // Small pages do not make the client read more than full pages would.
  for (int size : {100, 50}) {
    AppsPaging paging;
    int pages = 0;
    std::string error;
    try {
      while (!paging.take(page(1000000000, paging.nextOffset(), size))) ++pages;
    } catch (const Error& e) {
      error = e.what();
    }
    EXPECT_EQ(pages + 1, 10000 / size);
    EXPECT_EQ(error,
              "could not get registered apps: the platform announces 1000000000 apps, more than "
              "the 10000 this client reads (100 pages of 100)");
  }
}

// Byte order puts "Beta" before "alpha" because upper-case letters sort first. The second id 1 is
// dropped, keeping the row with tag v3, and statuses are shown in lower case.
TEST(AppsTableRows, SortedByShortNameInByteOrderWithoutRepeatedIds) {
  const Rows rows = appsTableRows({app(1, "zeta", "v3", "PUBLISHED"), app(2, "alpha"),
                                   app(3, "Beta", "v1", "Failed"), app(1, "zeta")});
  EXPECT_EQ(rows, (Rows{{"Name", "Full name", "Latest tag", "Status"},
                        {"Beta", "team.Beta", "v1", "failed"},
                        {"alpha", "team.alpha", "", ""},
                        {"zeta", "team.zeta", "v3", "published"}}));
  EXPECT_EQ(appsTableRows({}), (Rows{{"Name", "Full name", "Latest tag", "Status"}}));
  // An app with no latest version at all gets empty tag and status cells.
  App withoutVersion = app(4, "a");
  withoutVersion.latestVersion.reset();
  EXPECT_EQ(appsTableRows({withoutVersion}).at(1),
            (std::vector<std::string>{"a", "team.a", "", ""}));
}

// A "User" author is named only when both first and last names are present and is otherwise a
// deleted user; any other creator type gives an empty author.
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
  // A User version with no creator record is also a deleted user.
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

// Rows follow the given order without sorting; "v2" sets no creator type, so its author cell is
// empty.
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
