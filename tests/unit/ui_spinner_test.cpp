#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>

#include "test_support.hpp"
#include "ui/spinner.hpp"

namespace ostrel::ui {
namespace {

using std::chrono::milliseconds;

TEST(Spinner, ElapsedTimeIsCompactAndRounded) {
  struct Case {
    long long ms;
    const char* text;
  };
  for (Case c : {Case{0, "0s"}, Case{499, "0s"}, Case{500, "1s"}, Case{45'000, "45s"},
                 Case{65'400, "1m5s"}, Case{3'600'000, "1h0m0s"}, Case{3'723'000, "1h2m3s"}}) {
    EXPECT_EQ(formatElapsed(milliseconds(c.ms)), c.text) << c.ms;
  }
}

TEST(Spinner, PlainStyleWritesOneLinePerTextAndOutcome) {
  std::ostringstream out;
  Spinner spinner(out, SpinnerStyle{false, false, 80});
  spinner.start("working");
  EXPECT_TRUE(spinner.running());
  spinner.setText("step two");
  spinner.finish(Spinner::Outcome::Error, "failed:\nsecond line");
  EXPECT_FALSE(spinner.running());
  spinner.finish(Spinner::Outcome::Success, "again");
  EXPECT_EQ(out.str(),
            "working\nstep two\n"
            "  ERROR   failed:\n"
            "          second line\n"
            " SUCCESS  again\n");
}

// A clock whose frames come when the test hands them out, each 200 ms later than the last.
class ManualFrames : public SpinnerClock {
 public:
  std::chrono::steady_clock::time_point now() override {
    std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::time_point{} + milliseconds(200) * given_;
  }
  bool awaitNextFrame(std::unique_lock<std::mutex>& spinnerLock, std::condition_variable& wake,
                      const std::function<bool()>& stopped) override {
    int due = 0;
    {
      std::lock_guard lock(mutex_);
      spinnerMutex_ = spinnerLock.mutex();
      wake_ = &wake;
      due = ++waits_;
      waiting_.notify_all();
    }
    wake.wait(spinnerLock, [&] {
      std::lock_guard lock(mutex_);
      return stopped() || given_ >= due;
    });
    return stopped();
  }
  // Waits until the animation has drawn `frames` frames and waits for the next one.
  void awaitFramesDrawn(int frames) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(
        waiting_.wait_for(lock, std::chrono::seconds(10), [&] { return waits_ >= frames; }));
  }
  // Waits for the first frame of a started spinner, then lets it draw until frame `last`.
  void drawUntil(int last) {
    awaitFramesDrawn(1);
    for (int frame = 2; frame <= last; ++frame) {
      giveFrame();
      awaitFramesDrawn(frame);
    }
  }
  // Lets the animation draw its next frame.
  void giveFrame() {
    std::mutex* spinnerMutex = nullptr;
    {
      std::lock_guard lock(mutex_);
      spinnerMutex = spinnerMutex_;
    }
    // Under the spinner's lock, so that the thread cannot miss the wake-up between its check
    // and its wait.
    std::lock_guard spinnerLock(*spinnerMutex);
    std::lock_guard lock(mutex_);
    ++given_;
    wake_->notify_all();
  }
  int framesDrawn() {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable waiting_;
  std::mutex* spinnerMutex_ = nullptr;
  std::condition_variable* wake_ = nullptr;
  int waits_ = 0;
  int given_ = 0;
};

TEST(Spinner, AnimatedStyleRedrawsInPlaceAndClearsToTheWidth) {
  std::ostringstream out;
  ManualFrames frames;
  Spinner spinner(out, SpinnerStyle{true, true, 10}, frames);
  spinner.start("busy");
  frames.drawUntil(3);
  spinner.setText("next");
  spinner.finish(Spinner::Outcome::Warning, "careful\nreally");
  std::string text = out.str();
  const std::string clear = "\r" + std::string(10, ' ');
  EXPECT_EQ(text.rfind("\r\x1b[96m▀ \x1b[0m \x1b[97mbusy\x1b[0m\x1b[97m (0s)\x1b[0m", 0), 0u);
  EXPECT_NE(text.find("\r\x1b[96m ▀\x1b[0m \x1b[97mbusy\x1b[0m\x1b[97m (0s)"), std::string::npos)
      << "second frame, 200 ms in";
  EXPECT_NE(text.find("\r\x1b[96m ▄\x1b[0m \x1b[97mbusy\x1b[0m\x1b[97m (0s)"), std::string::npos)
      << "third frame, 400 ms in";
  EXPECT_NE(text.find(clear + "\r\x1b[96m ▄\x1b[0m \x1b[97mnext\x1b[0m"), std::string::npos)
      << "the new text is drawn at once with the current frame";
  const std::string outcome = clear + "\r\x1b[30;43m WARNING \x1b[0m \x1b[33mcareful\x1b[0m\n" +
                              "\x1b[30;43m         \x1b[0m \x1b[33mreally\x1b[0m\n";
  ASSERT_GE(text.size(), outcome.size());
  EXPECT_EQ(text.substr(text.size() - outcome.size()), outcome);
  // The animation has ended: it draws no frame after the outcome.
  EXPECT_EQ(frames.framesDrawn(), 3);
  EXPECT_EQ(out.str(), text);
}

TEST(Spinner, ElapsedTimeShownIsTheClocksFromTheStart) {
  std::ostringstream out;
  ManualFrames frames;
  Spinner spinner(out, SpinnerStyle{true, false, 10}, frames);
  spinner.start("busy");
  frames.drawUntil(4);
  spinner.finish(Spinner::Outcome::Success, "done");
  // The fourth frame comes 600 ms after the start.
  EXPECT_NE(out.str().find("\r▄  busy (1s)"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace ostrel::ui
