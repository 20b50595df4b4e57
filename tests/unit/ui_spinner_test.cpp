#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <thread>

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

TEST(Spinner, AnimatedStyleRedrawsInPlaceAndClearsToTheWidth) {
  std::ostringstream out;
  Spinner spinner(out, SpinnerStyle{true, true, 10});
  spinner.start("busy");
  std::this_thread::sleep_for(milliseconds(450));  // a few frames
  spinner.setText("next");
  spinner.finish(Spinner::Outcome::Warning, "careful\nreally");
  std::string text = out.str();
  const std::string clear = "\r" + std::string(10, ' ');
  EXPECT_EQ(text.rfind("\r\x1b[96m▀ \x1b[0m \x1b[97mbusy\x1b[0m\x1b[97m (0s)\x1b[0m", 0), 0u);
  EXPECT_NE(text.find("\r\x1b[96m ▀\x1b[0m \x1b[97mbusy"), std::string::npos) << "second frame";
  EXPECT_NE(text.find(clear + "\r\x1b[96m"), std::string::npos);
  EXPECT_NE(text.find("\x1b[97mnext\x1b[0m"), std::string::npos);
  const std::string outcome = clear + "\r\x1b[30;43m WARNING \x1b[0m \x1b[33mcareful\x1b[0m\n" +
                              "\x1b[30;43m         \x1b[0m \x1b[33mreally\x1b[0m\n";
  ASSERT_GE(text.size(), outcome.size());
  EXPECT_EQ(text.substr(text.size() - outcome.size()), outcome);
  // Nothing is drawn after the outcome.
  std::this_thread::sleep_for(milliseconds(250));
  EXPECT_EQ(out.str(), text);
}

// The signals that end the client are handled on the main thread, never on the animation's.
TEST(Spinner, AnimationThreadTakesNoStopSignals) {
  std::ostringstream out;
  Spinner spinner(out, SpinnerStyle{true, false, 10});
  spinner.start("busy");
  EXPECT_THAT(ostrel::testing::threadsTakingSignals({SIGINT, SIGTERM, SIGHUP, SIGPIPE}),
              ::testing::IsEmpty());
  spinner.finish(Spinner::Outcome::Success, "done");
}

}  // namespace
}  // namespace ostrel::ui
