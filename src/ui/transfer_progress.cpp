/*
 * Keeps one self-overwriting progress line: update throttles reports and restarts the rate on a
 * retry, draw formats, trims and pads the text, and clear blanks it. drawnLength_ ties them
 * together: nonzero means text is on screen and an erase is registered for signals.
 */
#include "ui/transfer_progress.hpp"

#include <algorithm>
#include <cstdio>

#include "ui/terminal.hpp"

namespace ostrel::ui {

std::string formatBinarySize(int64_t bytes) {
  // Negative counts show as "0 B".
  if (bytes < 1024) return std::to_string(std::max<int64_t>(bytes, 0)) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // Divides until the value is below 1024 or the unit is GiB: 6291456 gives 6144 KiB, then "6.0
  // MiB".
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string transferProgressText(int64_t sent, int64_t total, double bytesPerSecond) {
  if (total > 0 && sent >= total)
    return "Uploaded " + formatBinarySize(total) + ", waiting for the answer";
  // With a total of 0 the percentage is 0 rather than a division by zero.
  const int64_t percent = total > 0 ? std::clamp<int64_t>(sent * 100 / total, 0, 100) : 0;
  return "Uploading " + formatBinarySize(sent) + " of " + formatBinarySize(total) + " (" +
         std::to_string(percent) + "%, " +
         formatBinarySize(static_cast<int64_t>(std::max(bytesPerSecond, 0.0))) + "/s)";
}

TransferProgressLine::TransferProgressLine(std::ostream& out, int width, Clock clock)
    : out_(out), width_(std::max(width, 2)), clock_(std::move(clock)) {}

TransferProgressLine::~TransferProgressLine() { clear(); }

void TransferProgressLine::update(int64_t sent, int64_t total) {
  if (total <= 0) return;
  const auto now = clock_();
  if (!active_ || sent < lastSent_) {
    active_ = true;
    startedAt_ = now;
    lastSent_ = sent;
    draw(sent, total, now);
    return;
  }
  // lastSent_ is stored on every report, drawn or not, so a retry is detected against the latest
  // count.
  lastSent_ = sent;
  if (now - drawnAt_ >= kRedrawInterval) draw(sent, total, now);
}

void TransferProgressLine::draw(int64_t sent, int64_t total,
                                std::chrono::steady_clock::time_point now) {
  // On the first draw now equals startedAt_, so the rate shows 0.
  const double seconds = std::chrono::duration<double>(now - startedAt_).count();
  std::string text = transferProgressText(sent, total, seconds > 0 ? sent / seconds : 0.0);
  // One column stays free so that the terminal never wraps the line.
  text.resize(std::min(text.size(), static_cast<size_t>(width_ - 1)));
  const size_t shown = text.size();
  // Registered only when the line goes from empty to shown, so one registration covers every
  // redraw until clear.
  if (drawnLength_ == 0) onSignal_ = sys::TerminalRestore::text(descriptorOf(out_), "\r\x1b[2K");
  // Spaces cover the tail of a longer earlier text; drawnLength_ keeps the unpadded length.
  if (shown < drawnLength_) text.append(drawnLength_ - shown, ' ');
  out_ << '\r' << text << std::flush;
  drawnLength_ = shown;
  drawnAt_ = now;
}

void TransferProgressLine::clear() {
  active_ = false;
  lastSent_ = 0;
  if (drawnLength_ == 0) return;
  out_ << '\r' << std::string(drawnLength_, ' ') << '\r' << std::flush;
  drawnLength_ = 0;
  // Released only after the blanks are written, so a signal arriving during clear still erases the
  // line.
  onSignal_.reset();
}

}  // namespace ostrel::ui
