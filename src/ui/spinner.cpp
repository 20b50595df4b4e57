/*
 * Draws a one-line activity indicator and its outcome lines on a stream, with one mutex guarding
 * all state. When animated, start launches a thread running animate, which draws a frame and then
 * waits through the clock for the next frame or a stop; setText and finish draw under the same
 * mutex, so no two writes interleave. finish and the destructor end the thread through stopThread
 * before writing. Without animation no thread starts, and each text or outcome is written as plain
 * lines.
 */
#include "ui/spinner.hpp"

#include <cmath>

#include "ui/terminal.hpp"

namespace ostrel::ui {
namespace {

// Four two-cell frames; animate steps frame_ through them modulo their count, so index 3 wraps to
// 0.
constexpr const char* kFrames[] = {"▀ ", " ▀", " ▄", "▄ "};
constexpr auto kFrameTime = std::chrono::milliseconds(200);

constexpr const char* kFrameColour = "96";  // light cyan
constexpr const char* kTextColour = "97";   // light white

// What a signal leaves of a drawn line: nothing, in the terminal's plain colours.
constexpr const char* kClearLine = "\x1b[0m\r\x1b[2K";

struct OutcomeLook {
  const char* label;
  const char* labelColour;
  const char* messageColour;
};

OutcomeLook lookOf(Spinner::Outcome outcome) {
  switch (outcome) {
    case Spinner::Outcome::Success:
      return {" SUCCESS ", "30;42", "32"};
    case Spinner::Outcome::Warning:
      return {" WARNING ", "30;43", "33"};
    case Spinner::Outcome::Error:
      // Error leaves the switch for the shared return below, which any value outside the three
      // cases also reaches.
      break;
  }
  return {"  ERROR  ", "30;101", "91"};
}

class SteadySpinnerClock : public SpinnerClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  bool awaitNextFrame(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                      const std::function<bool()>& stopped) override {
    // wait_for with a predicate returns its last value: true once stopped, false when 200 ms pass
    // without a stop.
    return wake.wait_for(lock, kFrameTime, stopped);
  }
};

}  // namespace

SpinnerClock& steadySpinnerClock() {
  static SteadySpinnerClock clock;
  return clock;
}

std::string formatElapsed(std::chrono::milliseconds elapsed) {
  // Adding half a second before dividing rounds to the nearest second: 1499 ms gives 1s, 1500 ms
  // gives 2s, 3723000 ms gives 1h2m3s.
  long long total = (elapsed.count() + 500) / 1000;
  long long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
  if (hours > 0) {
    return std::to_string(hours) + "h" + std::to_string(minutes) + "m" + std::to_string(seconds) +
           "s";
  }
  if (minutes > 0) return std::to_string(minutes) + "m" + std::to_string(seconds) + "s";
  return std::to_string(seconds) + "s";
}

Spinner::Spinner(std::ostream& out, SpinnerStyle style, SpinnerClock& clock)
    : out_(out), style_(style), clock_(clock) {}

Spinner::~Spinner() {
  std::unique_lock lock(mutex_);
  // Read before stopThread clears running_; a non-animated spinner drew no line to clear.
  bool wasDrawing = running_ && style_.animated;
  stopThread(lock);
  // Leave no half-drawn line behind for whatever is printed next.
  if (wasDrawing) {
    clearLine();
    out_ << "\r" << std::flush;
  }
}

bool Spinner::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::string Spinner::paint(const char* code, const std::string& text) const {
  if (!style_.colour) return text;
  return std::string("\x1b[") + code + "m" + text + "\x1b[0m";
}

void Spinner::start(const std::string& text) {
  std::unique_lock lock(mutex_);
  if (running_) return;
  running_ = true;
  text_ = text;
  frame_ = 0;
  startedAt_ = clock_.now();
  if (!style_.animated) {
    out_ << text << "\n" << std::flush;
    return;
  }
  // Registered before the thread draws anything, and reset by stopThread only after the last frame
  // is written.
  onSignal_ = sys::TerminalRestore::text(descriptorOf(out_), kClearLine);
  thread_ = std::thread([this] { animate(); });
}

void Spinner::setText(const std::string& text) {
  std::lock_guard lock(mutex_);
  text_ = text;
  if (!style_.animated) {
    out_ << text << "\n" << std::flush;
    return;
  }
  clearLine();
  out_ << "\r" << paint(kFrameColour, kFrames[frame_]) << " " << paint(kTextColour, text_)
       << std::flush;
}

void Spinner::finish(Outcome outcome, const std::string& message) {
  std::unique_lock lock(mutex_);
  running_ = false;
  stopThread(lock);
  OutcomeLook look = lookOf(outcome);
  if (style_.animated) {
    clearLine();
    out_ << "\r";
  }
  // Continuation lines are indented by the label's byte length, nine spaces for each label.
  const std::string indent(std::string(look.label).size(), ' ');
  size_t begin = 0;
  bool first = true;
  // Writes one labelled line per newline-separated part; an empty message still writes the label
  // once.
  while (true) {
    size_t end = message.find('\n', begin);
    std::string line =
        message.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    out_ << paint(look.labelColour, first ? look.label : indent) << " "
         << paint(look.messageColour, line) << "\n";
    first = false;
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  out_ << std::flush;
}

void Spinner::stopThread(std::unique_lock<std::mutex>& lock) {
  running_ = false;
  if (!thread_.joinable()) return;
  wake_.notify_all();
  // animate holds the mutex while drawing and must retake it to return from its wait, so joining
  // with the lock held would never end.
  lock.unlock();
  thread_.join();
  lock.lock();
  onSignal_.reset();
}

void Spinner::animate() {
  std::unique_lock lock(mutex_);
  while (running_) {
    drawFrame();
    if (clock_.awaitNextFrame(lock, wake_, [this] { return !running_; })) break;
    frame_ = (frame_ + 1) % std::size(kFrames);
  }
}

void Spinner::drawFrame() {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - startedAt_);
  out_ << "\r" << paint(kFrameColour, kFrames[frame_]) << " " << paint(kTextColour, text_)
       << paint(kTextColour, " (" + formatElapsed(elapsed) + ")") << std::flush;
}

// Leaves the cursor after the blanks; every caller then writes a carriage return.
void Spinner::clearLine() { out_ << "\r" << std::string(static_cast<size_t>(style_.width), ' '); }

}  // namespace ostrel::ui
