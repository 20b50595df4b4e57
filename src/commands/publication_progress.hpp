#pragma once
// What the deployment monitor of publish and ci-publish polls: the platform's app version,
// reduced to the fields the monitor reads.
#include <cstdint>

#include "platform/api.hpp"
#include "platform/records.hpp"
#include "platform/resources.hpp"
#include "publication/deployment_monitor.hpp"

namespace ostrel::commands {

// The progress of `version` as the monitor sees it.
inline publication::VersionProgress toVersionProgress(const platform::AppVersion& version) {
  publication::VersionProgress progress;
  progress.status = version.status;
  for (const platform::publicationStep& step : version.progress) {
    progress.progress.push_back({step.name, step.status, step.detail});
  }
  return progress;
}

// A fetch function that reads app version `versionId` afresh from the platform at every call.
inline publication::FetchVersion fetchAppVersion(const platform::API& api, int64_t versionId) {
  return [&api, versionId] { return toVersionProgress(platform::getAppVersion(api, versionId)); };
}

}  // namespace ostrel::commands
