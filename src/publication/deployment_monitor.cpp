/*
 * Polls the app version through the injected fetch and reviews each progress step by its position
 * in the list. StepMarks persists across rounds, so a step is announced at most once and no longer
 * reviewed after it finished or failed. Sleep is injected so tests can record the pauses. Within a
 * round, steps are reviewed before the version's own status.
 */
#include "publication/deployment_monitor.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <thread>

#include "error.hpp"

namespace ostrel::publication {
namespace {

constexpr auto kPollPause = std::chrono::seconds(1);
constexpr auto kPublishedPause = std::chrono::seconds(30);
// Compared with the step's raw name, so the match is case-sensitive.
constexpr const char* kPublishingStep = "PUBLISHING";

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// {"a", "b"} gives "a, b"; an empty list gives "".
std::string joinDetails(const std::vector<std::string>& detail) {
  std::string joined;
  for (const std::string& part : detail) joined += (joined.empty() ? "" : ", ") + part;
  return joined;
}

// Positions (not names) of the steps already announced and already closed in this run.
struct StepMarks {
  // Keyed by index, so a step that moves between fetches is tracked by its new position.
  std::set<size_t> announced;
  std::set<size_t> closed;
};

// Reports what changed for the step at `position`; true when it failed.
bool reviewStep(const PublicationStep& step, size_t position, StepMarks& marks,
                MonitorReporter& reporter, const Sleep& sleep) {
  const std::string name = lowerCase(step.name);
  // A step first seen already finished is announced and then closed in the same round; an
  // "AWAITING" step is not announced yet.
  if (!marks.announced.contains(position) && step.status != "AWAITING") {
    reporter.stepAnnounced(name);
    marks.announced.insert(position);
  }
  bool publishing = step.name == kPublishingStep;
  if (step.status == "FINISHED_WITH_WARNINGS" || step.status == "FINISHED") {
    bool warnings = step.status == "FINISHED_WITH_WARNINGS";
    if (publishing) {
      // This 30 s wait blocks the loop before the published report.
      sleep(kPublishedPause);
      reporter.published(warnings);
    } else if (warnings) {
      reporter.stepWarned(name, joinDetails(step.detail));
    } else {
      reporter.stepFinished(name);
    }
    // Closed positions are skipped in later rounds, so each outcome is reported once. Steps still
    // under way report nothing beyond their announcement.
    marks.closed.insert(position);
  } else if (step.status == "ERROR") {
    reporter.stepFailed(name, joinDetails(step.detail));
    marks.closed.insert(position);
    return true;
  }
  return false;
}

}  // namespace

bool isFailureStatus(const std::string& status) {
  // Lower-casing makes "Cancelled" and "CANCELED" match alike.
  const std::string lower = lowerCase(status);
  return lower == "failed" || lower == "error" || lower == "rejected" || lower == "cancelled" ||
         lower == "canceled";
}

void followDeployment(const FetchVersion& fetch, MonitorReporter& reporter, const Sleep& sleep) {
  reporter.started();
  StepMarks marks;
  while (true) {
    // An Error from the fetch leaves the loop unchanged.
    VersionProgress version = fetch();
    for (size_t position = 0; position < version.progress.size(); ++position) {
      if (marks.closed.contains(position)) continue;
      // A failed step throws before the version status is read, so a step in "ERROR" wins even
      // over a "PUBLISHED" version.
      if (reviewStep(version.progress[position], position, marks, reporter, sleep)) {
        throw PublicationFailed();
      }
    }
    // Returns only after every step of this fetch has been reported.
    if (version.status == "PUBLISHED") return;
    // No step failed, yet the platform gave up on the version: polling on would never end.
    if (isFailureStatus(version.status)) {
      reporter.versionFailed(lowerCase(version.status));
      throw PublicationFailed();
    }
    sleep(kPollPause);
  }
}

void realSleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace ostrel::publication
