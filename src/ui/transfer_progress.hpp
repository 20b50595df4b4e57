#pragma once
// The one-line upload indicator drawn on a terminal while an archive is uploaded:
// "Uploading <sent> of <total> (<percent>%, <rate>/s)", then "Uploaded <total>, waiting for the
// answer", redrawn in place at most ten times a second and cleared when the transfer ends, or
// when a signal ends the process.
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "sys/terminal_restore.hpp"

namespace ostrel::ui {

// `bytes` in binary units: "512 B" below 1 KiB, else one decimal and KiB, MiB or GiB
// ("1.5 KiB", "6.0 MiB", "1536.0 GiB").
std::string formatBinarySize(int64_t bytes);

// The line's text: "Uploading <sent> of <total> (<percent>%, <rate>/s)", the percentage rounded
// down and 0 when `total` is 0; once everything is sent, "Uploaded <total>, waiting for the
// answer" (the server answers only once the last byte has reached it).
std::string transferProgressText(int64_t sent, int64_t total, double bytesPerSecond);

class TransferProgressLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  // Draws on `out` (a terminal `width` columns wide), which must outlive the line.
  explicit TransferProgressLine(std::ostream& out, int width = 80,
                                Clock clock = std::chrono::steady_clock::now);
  // Clears a line still shown.
  ~TransferProgressLine();
  TransferProgressLine(const TransferProgressLine&) = delete;
  TransferProgressLine& operator=(const TransferProgressLine&) = delete;

  // `sent` of `total` bytes are out. The first report of a transfer draws at once, later ones
  // at most every kRedrawInterval; a count lower than the last one starts a new transfer (a
  // retry), with its rate measured afresh. Reports with an unknown total (0) draw nothing.
  void update(int64_t sent, int64_t total);
  // Removes the line (carriage return, blanks over the drawn text, carriage return); the next
  // update starts a new transfer.
  void clear();

 private:
  void draw(int64_t sent, int64_t total, std::chrono::steady_clock::time_point now);

  std::ostream& out_;
  int width_;
  Clock clock_;
  bool active_ = false;  // a transfer is being followed
  int64_t lastSent_ = 0;
  std::chrono::steady_clock::time_point startedAt_{};
  std::chrono::steady_clock::time_point drawnAt_{};
  size_t drawnLength_ = 0;         // characters on the line now; 0 when nothing is shown
  sys::TerminalRestore onSignal_;  // registered while something is shown
};

}  // namespace ostrel::ui
