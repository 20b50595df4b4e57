/*
 * Packs the app into a temporary archive and sends it through the command's SendPublication while
 * drawing an upload line. It then either stops for --no-wait or polls the new version through
 * followDeployment, using the reporter the DeploymentView chooses. During following, any Error
 * other than PublicationFailed becomes the view's information line, and the function returns
 * normally.
 */
#include "commands/publication_flow.hpp"

#include <memory>
#include <ostream>

#include "commands/monitor_reporters.hpp"
#include "platform/resources.hpp"
#include "publication/app_files.hpp"
#include "publication/deployment_monitor.hpp"
#include "ui/spinner.hpp"
#include "ui/transfer_progress.hpp"

namespace ostrel::commands {

namespace {

// Sends with a progress callback that draws the upload line while the context's output is a
// terminal (and with an empty callback otherwise); the line is gone when this returns or throws.
platform::publishResponse sendWithProgress(const Context& ctx, const std::string& archivePath,
                                           const SendPublication& send) {
  // When the output is not a terminal, such as a redirected file, an empty callback is passed and
  // nothing is drawn.
  if (!ctx.terminal.stdoutIsTerminal) return send(archivePath, platform::UploadProgressCallback{});
  // Text already buffered is written before the progress line starts drawing over the current
  // line.
  ctx.out.flush();
  ui::TransferProgressLine line(ctx.out, ctx.terminal.width);
  return send(archivePath,
              platform::UploadProgressCallback([&line](const platform::UploadProgress& at) {
                // The finished event clears the line, so the next output starts on an empty line.
                if (at.finished) {
                  line.clear();
                } else {
                  line.update(at.sent, at.total);
                }
              }));
}

// The progress of `version` as the monitor sees it.
publication::VersionProgress toVersionProgress(const platform::AppVersion& version) {
  publication::VersionProgress progress;
  progress.status = version.status;
  for (const platform::publicationStep& step : version.progress) {
    // Each step's name, status and detail are copied in the platform's order.
    progress.progress.push_back({step.name, step.status, step.detail});
  }
  return progress;
}

std::unique_ptr<publication::MonitorReporter> reporterFor(const Context& ctx,
                                                          DeploymentView::Reporter kind) {
  // PlainLines gives plain lines; any other kind gives a spinner styled from the terminal
  // settings.
  if (kind == DeploymentView::Reporter::PlainLines) {
    return std::make_unique<PlainReporter>(ctx.out);
  }
  return std::make_unique<SpinnerReporter>(
      ctx.out,
      ui::SpinnerStyle{ctx.terminal.stdoutIsTerminal, ctx.terminal.colour, ctx.terminal.width});
}

}  // namespace

AppArchive packApp(const Context& ctx, const std::string& appDir) {
  // Notes from file selection go to the messages stream, so standard output stays free for a JSON
  // document.
  const std::vector<std::string> files = publication::getAppFiles(appDir, ctx.messages());
  AppArchive archive{sys::TempFile::create(sys::tempDirectory(ctx.getenv), "app-code-", ".tar.gz"),
                     {}};
  // The packed-file list is kept so a dry run can list exactly what the archive holds.
  archive.packed = publication::tarFiles(appDir, files, archive.file.path());
  return archive;
}

void uploadAndFollow(const Context& ctx, const platform::API& api, const AppArchive& archive,
                     const std::string& tag, bool noWait, const SendPublication& send,
                     const DeploymentView& view) {
  const platform::publishResponse answer = sendWithProgress(ctx, archive.file.path(), send);
  ctx.out.flush();
  if (noWait) {
    ctx.out << "Publication of " << tag << " started; follow it with 'ostrel-cli apps'\n";
    return;
  }
  // The id from the platform's answer names the version that each poll reads again.
  const int64_t versionId = answer.appVersion.id;
  try {
    std::unique_ptr<publication::MonitorReporter> reporter = reporterFor(ctx, view.reporter);
    // Each poll fetches the version again from the API, and ctx.sleep paces the polls.
    publication::followDeployment(
        [&api, versionId] { return toVersionProgress(platform::getAppVersion(api, versionId)); },
        *reporter, ctx.sleep);
  } catch (const publication::PublicationFailed&) {
    // A failed publication is passed on to end the command.
    throw;  // a known failure ends the command as one
  } catch (const Error&) {
    // Other errors are reduced to this line, and the function returns without throwing.
    ctx.out << view.monitoringFailed << '\n';
  }
}

}  // namespace ostrel::commands
