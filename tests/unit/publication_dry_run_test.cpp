/*
 * Tests the dry-run summary: the text listing, the JSON form and the builder that reads the
 * archive size from disk. The text and JSON output are checked against a fixed sample of three
 * files, and summarizeDryRun is checked against a real file written to a temporary folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "error.hpp"
#include "publication/dry_run.hpp"
#include "publication_test_support.hpp"

namespace ostrel::publication {
namespace {

// Fixture with three files in archive order, including a zero-size file with a UTF-8 path, an
// archive size of 1234 and no context.
DryRunSummary sample() {
  return DryRunSummary{
      "demo",         "1.0",
      "/home/me/app", {{"app.py", 12}, {"caf\xc3\xa9/cr\xc3\xa8me.py", 0}, {"lib/data.bin", 4096}},
      1234,           std::nullopt};
}

TEST(DryRun, TextListsEveryFileInArchiveOrderAndTheTotals) {
  // One size-then-tab-then-path line per file in the given order; the totals line adds the sizes,
  // 12 + 0 + 4096 = 4108.
  EXPECT_EQ(dryRunText(sample()),
            "Would publish demo with tag 1.0 from /home/me/app\n"
            "12\tapp.py\n"
            "0\tcaf\xc3\xa9/cr\xc3\xa8me.py\n"
            "4096\tlib/data.bin\n"
            "3 files, 4108 bytes, archive 1234 bytes\n");
  DryRunSummary empty = sample();
  empty.files.clear();
  // With no files, the listing is just the header line and a totals line of zeros.
  EXPECT_EQ(dryRunText(empty),
            "Would publish demo with tag 1.0 from /home/me/app\n0 files, 0 bytes, archive 1234 "
            "bytes\n");
}

TEST(DryRun, JsonKeysInOrderWithTheContextOnlyWhenGiven) {
  DryRunSummary summary = sample();
  summary.files.resize(1);
  EXPECT_EQ(dryRunJson(summary).dump(),
            R"({"registered_name":"demo","tag":"1.0","app_dir":"/home/me/app",)"
            R"("files":[{"path":"app.py","size":12}],"file_bytes":12,"archive_bytes":1234})");
  // The context key is written only when the optional is set, and it always comes after
  // archive_bytes.
  summary.context = nlohmann::ordered_json::object();
  (*summary.context)["github_actions"] = {{"github_sha", "abc"}};
  EXPECT_EQ(dryRunJson(summary).dump(),
            R"({"registered_name":"demo","tag":"1.0","app_dir":"/home/me/app",)"
            R"("files":[{"path":"app.py","size":12}],"file_bytes":12,"archive_bytes":1234,)"
            R"("context":{"github_actions":{"github_sha":"abc"}}})");
}

TEST(DryRun, SummaryReadsTheArchiveSize) {
  testing::TempFolder folder;
  folder.write("out.tar.gz", std::string(321, 'x'));
  // The archive size comes from the file on disk (321 bytes here), while fileBytes sums the listed
  // sizes; an archive path that does not exist raises an Error.
  const DryRunSummary summary =
      summarizeDryRun("demo", "1.0", folder.str(), {{"a", 5}}, folder.str() + "/out.tar.gz");
  EXPECT_EQ(summary.archiveBytes, 321);
  EXPECT_EQ(summary.fileBytes(), 5);
  EXPECT_THROW(summarizeDryRun("demo", "1.0", folder.str(), {}, folder.str() + "/missing"), Error);
}

}  // namespace
}  // namespace ostrel::publication
