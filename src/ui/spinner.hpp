#pragma once
// A one-line activity indicator: an animated frame, a text and the elapsed time, redrawn by a
// thread of its own every 200 ms, ended by an outcome line ("SUCCESS", "WARNING", "ERROR").
// Where animation is off (output is not a terminal) it writes one plain line per text and
// one per outcome instead, without escape codes. A signal that ends the process while a line is
// drawn clears it first.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "sys/terminal_restore.hpp"

namespace ostrel::ui {

// How a spinner draws: `animated` redraws in place; `colour` adds ANSI colours; `width` is
// the terminal width used to clear the line.
struct SpinnerStyle {
  bool animated = false;
  bool colour = false;
  int width = 80;
};

// Compact hours-minutes-seconds text of `elapsed` rounded to the nearest second: 0s, 45s,
// 1m5s, 1h2m3s.
std::string formatElapsed(std::chrono::milliseconds elapsed);

// The spinner's time: what it shows as elapsed and the wait between two frames. The seam for
// tests, which hand out frames one by one instead of waiting for them.
class SpinnerClock {
 public:
  virtual ~SpinnerClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // Called by the animation thread with `lock` held, as it is on return: waits on `wake` until
  // the next frame is due (false) or `stopped()` holds (true).
  virtual bool awaitNextFrame(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                              const std::function<bool()>& stopped) = 0;
};

// The real clock: steady time and a frame every 200 ms.
SpinnerClock& steadySpinnerClock();

class Spinner {
 public:
  enum class Outcome { Success, Warning, Error };

  // Draws on `out`, which must outlive the spinner, as must `clock`.
  Spinner(std::ostream& out, SpinnerStyle style, SpinnerClock& clock = steadySpinnerClock());
  // Stops the animation thread and clears a line still being drawn (no outcome line).
  ~Spinner();
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

  // Starts spinning with `text`; the elapsed time counts from here. Ignored while running.
  void start(const std::string& text);
  // Replaces the text: clears the line and redraws at once with the current frame.
  void setText(const std::string& text);
  // Clears the line and writes the outcome's label and `message` (each further line of it
  // indented by the label's width); the spinner then stops. Works on a stopped spinner too.
  void finish(Outcome outcome, const std::string& message);
  // Whether the spinner is spinning.
  bool running() const;

 private:
  void animate();
  void stopThread(std::unique_lock<std::mutex>& lock);
  void drawFrame();
  void clearLine();
  std::string paint(const char* code, const std::string& text) const;

  std::ostream& out_;
  SpinnerStyle style_;
  SpinnerClock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool running_ = false;
  size_t frame_ = 0;
  std::string text_;
  std::chrono::steady_clock::time_point startedAt_;
  sys::TerminalRestore onSignal_;  // clears the drawn line when a signal ends the process
};

}  // namespace ostrel::ui
