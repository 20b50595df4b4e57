/*
 * Tests how followDeployment polls a publication and reports its steps, using a scripted fetch and
 * sleep in place of the real platform and clock. Each Script plays back a fixed list of version
 * snapshots and records every requested sleep into the same stream the reporter writes to, so each
 * expected string shows reported lines and waits in the order they happened. The tests cover the
 * stop conditions (published, a step in error, a failure status), matching steps by position
 * across polls, errors thrown by the fetch, and the spinner reporter's plain-line output.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "commands/monitor_reporters.hpp"
#include "error.hpp"
#include "publication/deployment_monitor.hpp"

namespace ostrel::publication {
namespace {

using commands::PlainReporter;
using commands::SpinnerReporter;
using std::chrono::milliseconds;

// Plays a fixed sequence of fetched versions; the last one repeats if polled again.
struct Script {
  std::vector<VersionProgress> versions;
  // Counts every call to the fetch function, including calls made after the list is exhausted.
  size_t fetches = 0;
  std::vector<milliseconds> sleeps;
  std::ostringstream log;  // sleeps interleaved with the reported lines

  // The returned lambda captures this, so the Script must outlive the call to followDeployment;
  // once fetches reaches the last index, the final snapshot is returned again on each call.
  FetchVersion fetch() {
    return [this] {
      const VersionProgress& v = versions[std::min(fetches, versions.size() - 1)];
      ++fetches;
      return v;
    };
  }
  // Writes a marker into log rather than waiting, so the expected text shows exactly where each
  // pause falls between reported lines.
  Sleep sleep() {
    return [this](milliseconds d) {
      sleeps.push_back(d);
      log << "[sleep " << d.count() << "]\n";
    };
  }
};

PublicationStep step(const std::string& name, const std::string& status,
                     std::vector<std::string> detail = {}) {
  return {name, status, std::move(detail)};
}

// Runs followDeployment with a PlainReporter on the script's log; an Error ends the run quietly,
// its message is stored when error is given, and the text logged so far is returned either way.
std::string runPlain(Script& script, std::string* error = nullptr) {
  PlainReporter reporter(script.log);
  try {
    followDeployment(script.fetch(), reporter, script.sleep());
  } catch (const Error& e) {
    if (error) *error = e.what();
  }
  return script.log.str();
}

TEST(DeploymentMonitor, AlreadyPublishedEndsAfterOneFetch) {
  Script script;
  // A version already in PUBLISHED with no steps ends on the first fetch with only the opening
  // line and no sleep at all.
  script.versions = {{"PUBLISHED", {}}};
  EXPECT_EQ(runPlain(script), "The app is currently being published.\n");
  EXPECT_EQ(script.fetches, 1u);
  EXPECT_TRUE(script.sleeps.empty());
}

TEST(DeploymentMonitor, StepsAreReportedInOrderAcrossPolls) {
  Script script;
  script.versions = {
      {"PUBLISHING",
       {step("BUILD", "RUNNING"), step("CHECK", "AWAITING"), step("PUBLISHING", "AWAITING")}},
      {"PUBLISHING",
       {step("BUILD", "FINISHED"), step("CHECK", "FINISHED_WITH_WARNINGS", {"w1", "w2"}),
        step("PUBLISHING", "RUNNING")}},
      {"PUBLISHED",
       {step("BUILD", "FINISHED"), step("CHECK", "FINISHED"), step("PUBLISHING", "FINISHED")}},
  };
  // Each poll reports every step whose state changed, in list order, then sleeps 1000 ms before
  // the next fetch; reaching the publishing step adds a 30000 ms wait before the success line.
  EXPECT_EQ(runPlain(script),
            "The app is currently being published.\n"
            "Current step: build\n"
            "[sleep 1000]\n"
            "build completed!\n"
            "Current step: check\n"
            "check completed with warnings:  w1, w2\n"
            "Current step: publishing\n"
            "[sleep 1000]\n"
            "[sleep 30000]\n"
            "Successfully published app!\n");
  EXPECT_EQ(script.fetches, 3u);
}

TEST(DeploymentMonitor, FailedStepStopsTheRunAndLaterStepsAreNotLookedAt) {
  Script script;
  // The build step in ERROR stops the run at once, so the FINISHED publishing step listed after it
  // is never reported.
  script.versions = {
      {"FAILED",
       {step("BUILD", "ERROR", {"pip failed", "exit 1"}), step("PUBLISHING", "FINISHED")}}};
  std::string error;
  EXPECT_EQ(runPlain(script, &error),
            "The app is currently being published.\n"
            "Current step: build\n"
            "build completed with errors: pip failed, exit 1\n");
  EXPECT_EQ(error, "publication of app failed");
  Script again;
  again.versions = script.versions;
  PlainReporter reporter(again.log);
  // A second, fresh script checks that the exception's type is PublicationFailed, which runPlain
  // hides because it catches every Error.
  EXPECT_THROW(followDeployment(again.fetch(), reporter, again.sleep()), PublicationFailed);
}

// A version the platform gave up on without a step in ERROR must end the run as a failed
// publication instead of being polled forever; other statuses keep the polling going.
TEST(DeploymentMonitor, FailureStatusWithoutAFailedStepEndsAsFailedPublication) {
  // Each pair maps a status to how it appears in the log: matching ignores case, and the shown
  // text is the lowercased status.
  const std::vector<std::pair<std::string, std::string>> cases = {{"FAILED", "failed"},
                                                                  {"error", "error"},
                                                                  {"Rejected", "rejected"},
                                                                  {"CANCELLED", "cancelled"},
                                                                  {"canceled", "canceled"}};
  for (const auto& [status, shown] : cases) {
    Script script;
    // The first snapshot starts the build step; the second brings the failure status while the
    // steps are unchanged, so the run ends after exactly one sleep and two fetches.
    script.versions = {{"PUBLISHING", {step("BUILD", "RUNNING"), step("PUBLISHING", "AWAITING")}},
                       {status, {step("BUILD", "RUNNING"), step("PUBLISHING", "AWAITING")}}};
    PlainReporter reporter(script.log);
    EXPECT_THROW(followDeployment(script.fetch(), reporter, script.sleep()), PublicationFailed)
        << status;
    EXPECT_EQ(script.fetches, 2u) << status;
    EXPECT_EQ(script.log.str(),
              "The app is currently being published.\n"
              "Current step: build\n"
              "[sleep 1000]\n"
              "publication ended with status " +
                  shown + "\n");
  }
  // Statuses that only resemble a failure, or are empty, do not count as failures.
  for (const std::string status : {"PUBLISHING", "AWAITING_UPLOAD", "FAILING", ""}) {
    EXPECT_FALSE(isFailureStatus(status)) << status;
  }
}

TEST(DeploymentMonitor, PositionsNotNamesIdentifySteps) {
  Script script;
  script.versions = {
      {"", {step("A", "FINISHED"), step("B", "RUNNING")}},
      // Shorter list: position 1 is not visited; renamed step at position 0 stays closed.
      {"", {step("RENAMED", "ERROR")}},
      {"PUBLISHED",
       {step("X", "FINISHED"), step("B", "FINISHED_WITH_WARNINGS"), step("C", "AWAITING")}},
  };
  // Output stops after b's outcome: the renamed step at position 0 in ERROR is never reported
  // because that position is already closed, and the awaiting step C produces no line.
  EXPECT_EQ(runPlain(script),
            "The app is currently being published.\n"
            "Current step: a\n"
            "a completed!\n"
            "Current step: b\n"
            "[sleep 1000]\n"
            "[sleep 1000]\n"
            "b completed with warnings:  \n");
}

TEST(DeploymentMonitor, PublishingWithWarningsAndFailedFetch) {
  Script script;
  script.versions = {{"PUBLISHED", {step("PUBLISHING", "FINISHED_WITH_WARNINGS", {"hidden"})}}};
  // Warnings on the publishing step still lead to the 30000 ms wait, but the success line then has
  // no exclamation mark and the detail text is not shown.
  EXPECT_EQ(runPlain(script),
            "The app is currently being published.\n"
            "Current step: publishing\n"
            "[sleep 30000]\n"
            "Successfully published app\n");

  Script failing;
  PlainReporter reporter(failing.log);
  // A fetch that throws must pass its Error out of followDeployment with the message unchanged;
  // the inner handler checks the text and then rethrows it for EXPECT_THROW.
  FetchVersion broken = []() -> VersionProgress { throw Error("request returned 502"); };
  EXPECT_THROW(
      try { followDeployment(broken, reporter, failing.sleep()); } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "request returned 502");
        throw;
      },
      Error);
}

TEST(DeploymentMonitor, SpinnerVariantStartsANewSpinnerForAStepAfterAnOutcome) {
  Script script;
  script.versions = {
      {"", {step("A", "RUNNING"), step("B", "AWAITING")}},
      {"PUBLISHED", {step("A", "FINISHED"), step("B", "FINISHED_WITH_WARNINGS", {"slow"})}},
  };
  // The sleeps go to script.log, not to out, so out holds only what the reporter writes, and the
  // inner block ends the reporter's lifetime before out is read.
  std::ostringstream out;
  {
    SpinnerReporter reporter(out, ui::SpinnerStyle{});  // plain lines: not a terminal
    followDeployment(script.fetch(), reporter, script.sleep());
  }
  EXPECT_EQ(out.str(),
            "The app is currently being published.\n"
            "Current step: a\n"
            " SUCCESS  a completed!\n"
            "Current step: b\n"
            " WARNING  b completed with warnings: slow\n");
}

}  // namespace
}  // namespace ostrel::publication
