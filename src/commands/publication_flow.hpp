#pragma once
// What publish and ci-publish share once they know what to publish: the app's files packed into
// a temporary archive, the upload with its progress line, `--no-wait`, and following the
// deployment until the platform has published the version or failed it. Each command keeps
// what is its own: where the app, name and tag come from, and the request that sends them.
#include <functional>
#include <string>
#include <vector>

#include "commands/context.hpp"
#include "platform/api.hpp"
#include "platform/records.hpp"
#include "platform/transport.hpp"
#include "publication/archive.hpp"
#include "sys/temp_file.hpp"

namespace ostrel::commands {

// The app's files packed into a temporary archive in the context's temporary folder. The file
// is removed when this goes, whichever way, and by the signal handlers on interruption.
struct AppArchive {
  sys::TempFile file;
  std::vector<publication::PackedFile> packed;  // the files packed, in archive order
};

// Selects the files to publish of the absolute folder `appDir` (its notes on the messages
// stream) and packs them into a new archive. Throws the selection's or packing's error.
AppArchive packApp(const Context& ctx, const std::string& appDir);

// Sends the publication request, then uploads the archive at `archivePath` reporting to
// `progress`; returns the platform's answer.
using SendPublication = std::function<platform::publishResponse(
    const std::string& archivePath, const platform::UploadProgressCallback& progress)>;

// How a command shows the deployment it follows.
struct DeploymentView {
  enum class Reporter { Spinner, PlainLines };
  Reporter reporter = Reporter::PlainLines;
  // The line said when following fails for another reason than a failed publication.
  std::string monitoringFailed;
};

// Sends `archive` with `send`, drawing the upload line while the output is a terminal. With
// `noWait` it ends with "Publication of <tag> started; follow it with 'ostrel-cli apps'";
// otherwise it follows the new version on `api` as `view` shows it, until the platform has
// published it, or failed it (publication::PublicationFailed is thrown).
void uploadAndFollow(const Context& ctx, const platform::API& api, const AppArchive& archive,
                     const std::string& tag, bool noWait, const SendPublication& send,
                     const DeploymentView& view);

}  // namespace ostrel::commands
