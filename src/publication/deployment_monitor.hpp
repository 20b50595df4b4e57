#pragma once
// Following a publication on the platform: the new app version is fetched once per second and
// each step of its progress is reported as it starts and ends, until the version is published
// or a step fails.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "error.hpp"

namespace ostrel::publication {

// The parts of a fetched app version the monitor reads.
struct PublicationStep {
  std::string name;    // upper-case word such as "PUBLISHING"
  std::string status;  // "AWAITING", "FINISHED", "FINISHED_WITH_WARNINGS", "ERROR" or under way
  std::vector<std::string> detail;
};
struct VersionProgress {
  std::string status;  // "PUBLISHED" ends the monitoring
  std::vector<PublicationStep> progress;
};

// The platform reported the publication as failed (a step in "ERROR" or a failure status of
// the version): the outcome is known, unlike after a failed fetch.
class PublicationFailed : public Error {
 public:
  PublicationFailed() : Error("publication of app failed") {}
};

// True for a version status that ends a publication unsuccessfully: "FAILED", "ERROR",
// "REJECTED", "CANCELLED" (or "CANCELED"), in any letter case.
bool isFailureStatus(const std::string& status);

// Fetches the app version afresh; throws Error when the fetch fails.
using FetchVersion = std::function<VersionProgress()>;
// Waits the given time (real sleep in the program, recorded in tests).
using Sleep = std::function<void(std::chrono::milliseconds)>;

// What the monitor tells its user. Names arrive in lower case, details joined with ", ".
class MonitorReporter {
 public:
  virtual ~MonitorReporter() = default;
  virtual void started() = 0;
  virtual void stepAnnounced(const std::string& name) = 0;
  virtual void stepFinished(const std::string& name) = 0;
  virtual void stepWarned(const std::string& name, const std::string& details) = 0;
  virtual void stepFailed(const std::string& name, const std::string& details) = 0;
  // The version ended with the failure `status` (lower case) without a step in "ERROR".
  virtual void versionFailed(const std::string& status) = 0;
  // The publishing step has ended, cleanly or with warnings.
  virtual void published(bool withWarnings) = 0;
};

// Follows the version until its status is "PUBLISHED" (returns), or a step is in "ERROR" or the
// status is a failure status (throws PublicationFailed); a failed fetch is thrown at once as
// the fetch's Error. `sleep` serves the
// 1 s pause between fetches and the 30 s pause before the publishing step's outcome.
void followDeployment(const FetchVersion& fetch, MonitorReporter& reporter, const Sleep& sleep);

// The real pause of the program.
void realSleep(std::chrono::milliseconds duration);

}  // namespace ostrel::publication
