/*
 * Implements the two MonitorReporter variants. SpinnerReporter maps monitor events onto one
 * ui::Spinner, while PlainReporter writes each event as a flushed line. Both escape the platform's
 * step names and details through stepText and share the start and version-failure texts, so the
 * two outputs use the same words.
 */
#include "commands/monitor_reporters.hpp"

#include "ui/control_characters.hpp"

namespace ostrel::commands {
namespace {

using ui::escapeControlCharacters;

constexpr const char* kStartText = "The app is currently being published.";

std::string versionFailedText(const std::string& status) {
  return "publication ended with status " + status;
}

// Step names and details come from the platform: their control characters are shown, not
// sent to the terminal.
std::string stepText(const std::string& name, const char* what, const std::string& details = "") {
  // For example, the name "Build", the text " completed with warnings: " and the details "x" give
  // "Build completed with warnings: x". The fixed middle text is not escaped.
  return escapeControlCharacters(name) + what + escapeControlCharacters(details);
}

}  // namespace

void SpinnerReporter::started() { spinner_.start(kStartText); }

void SpinnerReporter::stepAnnounced(const std::string& name) {
  // The spinner shows, for example, "Current step: Build".
  const std::string text = "Current step: " + escapeControlCharacters(name);
  // Each step outcome below finishes the spinner, so the next announcement finds it stopped and
  // starts a new one. Otherwise only its text is replaced.
  if (spinner_.running()) {
    spinner_.setText(text);
  } else {
    spinner_.start(text);
  }
}

void SpinnerReporter::stepFinished(const std::string& name) {
  // Finishing the spinner with an outcome ends this step's line.
  spinner_.finish(ui::Spinner::Outcome::Success, stepText(name, " completed!"));
}

void SpinnerReporter::stepWarned(const std::string& name, const std::string& details) {
  spinner_.finish(ui::Spinner::Outcome::Warning,
                  stepText(name, " completed with warnings: ", details));
}

void SpinnerReporter::stepFailed(const std::string& name, const std::string& details) {
  spinner_.finish(ui::Spinner::Outcome::Error, stepText(name, " completed with errors: ", details));
}

void SpinnerReporter::versionFailed(const std::string& status) {
  spinner_.finish(ui::Spinner::Outcome::Error, versionFailedText(status));
}

void SpinnerReporter::published(bool withWarnings) {
  spinner_.finish(ui::Spinner::Outcome::Success,
                  withWarnings ? "Successfully published app" : "Successfully published app!");
}

// Each line is flushed at once, so pipeline logs show progress while the monitor waits between
// polls.
void PlainReporter::started() { out_ << kStartText << "\n" << std::flush; }

void PlainReporter::stepAnnounced(const std::string& name) {
  out_ << "Current step: " << escapeControlCharacters(name) << "\n" << std::flush;
}

void PlainReporter::stepFinished(const std::string& name) {
  out_ << stepText(name, " completed!\n") << std::flush;
}

void PlainReporter::stepWarned(const std::string& name, const std::string& details) {
  out_ << stepText(name, " completed with warnings:  ", details) << "\n" << std::flush;
}

void PlainReporter::stepFailed(const std::string& name, const std::string& details) {
  out_ << stepText(name, " completed with errors: ", details) << "\n" << std::flush;
}

void PlainReporter::versionFailed(const std::string& status) {
  out_ << versionFailedText(status) << "\n" << std::flush;
}

void PlainReporter::published(bool withWarnings) {
  out_ << (withWarnings ? "Successfully published app" : "Successfully published app!") << "\n"
       << std::flush;
}

}  // namespace ostrel::commands
