// upgrade: the download from the system service in; a failed download changes nothing.
#include <gtest/gtest.h>

#include "commands_test_support.hpp"

namespace ostrel::testing {
namespace {

TEST(UpgradeCommand, AFailedDownloadEndsTheRunWithoutAnUpdateCheck) {
  CommandHarness h;
  h.transport->on("GET", "/api/v1/get-cli/").answer(404);

  EXPECT_EQ(h.run({"upgrade"}), 1);

  EXPECT_EQ(h.out.str(), "Exiting because of an error: request returned 404\n");
  // The download is the only request: an upgrade is not advised before an upgrade.
  EXPECT_EQ(
      h.urls(),
      (std::vector<std::string>{"GET https://system.ostrel.io/api/v1/get-cli/?platform=linux"}));
}

}  // namespace
}  // namespace ostrel::testing
