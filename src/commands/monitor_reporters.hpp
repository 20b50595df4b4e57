#pragma once
// How publish and ci-publish show a publication the deployment monitor follows: a spinner on the
// developer's terminal, or plain lines for pipeline logs.
#include <ostream>
#include <string>

#include "publication/deployment_monitor.hpp"
#include "ui/spinner.hpp"

namespace ostrel::commands {

// Reports through a spinner: step texts replace the spinner's text, outcomes finish it.
class SpinnerReporter : public publication::MonitorReporter {
 public:
  // Draws on `out` in `style`.
  SpinnerReporter(std::ostream& out, ui::SpinnerStyle style) : spinner_(out, style) {}
  void started() override;
  void stepAnnounced(const std::string& name) override;
  void stepFinished(const std::string& name) override;
  void stepWarned(const std::string& name, const std::string& details) override;
  void stepFailed(const std::string& name, const std::string& details) override;
  void versionFailed(const std::string& status) override;
  void published(bool withWarnings) override;

 private:
  ui::Spinner spinner_;
};

// Reports in plain lines on `out`, for pipeline logs.
class PlainReporter : public publication::MonitorReporter {
 public:
  explicit PlainReporter(std::ostream& out) : out_(out) {}
  void started() override;
  void stepAnnounced(const std::string& name) override;
  void stepFinished(const std::string& name) override;
  void stepWarned(const std::string& name, const std::string& details) override;
  void stepFailed(const std::string& name, const std::string& details) override;
  void versionFailed(const std::string& status) override;
  void published(bool withWarnings) override;

 private:
  std::ostream& out_;
};

}  // namespace ostrel::commands
