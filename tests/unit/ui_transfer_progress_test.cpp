/*
 * Tests the upload progress helpers: binary size formatting, the one-line status text, and
 * TransferProgressLine, which redraws a single carriage-return line on a stream. FakeClock gives
 * each line a clock that the test moves by hand, so throttling is checked without waiting. Each
 * test compares the exact characters written, including the spaces that blank out or cover earlier
 * text.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "ui/transfer_progress.hpp"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

// Sizes stay in bytes below 1024 and get one decimal above that. GiB is the largest unit, so 3 <<
// 40 prints as 3072.0 GiB. 1048575 rounds up to 1024.0 KiB instead of becoming MiB.
TEST(TransferProgress, BinarySizes) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1048575, "1024.0 KiB"},
      {6 * 1048576, "6.0 MiB"},
      {1073741824, "1.0 GiB"},
      {int64_t{3} << 40, "3072.0 GiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatBinarySize(bytes), text) << bytes;
}

// 1572864 of 6291456 is exactly 25%. 999 of 1000 is 99.9% and prints as 99%, so 100% never shows
// while bytes are still going. Once every byte is sent, the text changes to the waiting message.
TEST(TransferProgress, TextRoundsThePercentageDownAndTellsTheWaitForTheAnswer) {
  EXPECT_EQ(transferProgressText(1572864, 6291456, 1048576.0),
            "Uploading 1.5 MiB of 6.0 MiB (25%, 1.0 MiB/s)");
  EXPECT_EQ(transferProgressText(999, 1000, 10.0), "Uploading 999 B of 1000 B (99%, 10 B/s)");
  EXPECT_EQ(transferProgressText(1000, 1000, 0.0), "Uploaded 1000 B, waiting for the answer");
}

// The lambda captures this, so the FakeClock must outlive every line built from it, and later
// changes to now are seen by those lines.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  TransferProgressLine::Clock clock() {
    return [this] { return now; };
  }
};

TEST(TransferProgress, RedrawsAtMostTenTimesASecondAndClearsWhatItDrew) {
  std::ostringstream out;
  FakeClock time;
  {
    TransferProgressLine line(out, 80, time.clock());
    line.update(0, 4096);  // first report: drawn at once
    time.now += 50ms;
    line.update(1024, 4096);  // too soon
    time.now += 50ms;
    line.update(2048, 4096);  // 100 ms after the first drawing, 2 KiB in 0.1 s
    line.clear();
    line.clear();  // nothing left to clear
  }
  const std::string first = "Uploading 0 B of 4.0 KiB (0%, 0 B/s)";
  const std::string second = "Uploading 2.0 KiB of 4.0 KiB (50%, 20.0 KiB/s)";
  // The clear pads with as many spaces as the last drawn text. The second clear and the destructor
  // add nothing.
  EXPECT_EQ(out.str(),
            "\r" + first + "\r" + second + "\r" + std::string(second.size(), ' ') + "\r");
}

TEST(TransferProgress, ARetryStartsAgainAndTheDestructorClears) {
  std::ostringstream out;
  FakeClock time;
  {
    TransferProgressLine line(out, 80, time.clock());
    line.update(0, 0);  // total unknown: nothing drawn
    EXPECT_EQ(out.str(), "");
    line.update(3000, 4000);
    time.now += 10ms;
    line.update(100, 4000);  // fewer bytes than before: a new attempt, drawn at once
    // Drops everything drawn so far, so only what the destructor writes is compared.
    out.str("");
  }
  // 4000 bytes is 3.90625 KiB, shown as 3.9. 100 of 4000 is 2.5%, rounded down to 2.
  const std::string shown = "Uploading 100 B of 3.9 KiB (2%, 0 B/s)";
  EXPECT_EQ(out.str(), "\r" + std::string(shown.size(), ' ') + "\r");
}

TEST(TransferProgress, NeverWiderThanTheTerminalAndShorterTextsCoverLongerOnes) {
  std::ostringstream out;
  FakeClock time;
  TransferProgressLine narrow(out, 20, time.clock());
  narrow.update(5, 10);
  // At width 20 the text is cut after its first 20 characters.
  EXPECT_EQ(out.str(), "\rUploading 5 B of 10");
  out.str("");
  TransferProgressLine line(out, 80, time.clock());
  line.update(1536, 4096);
  line.update(5, 4096);  // a retry: drawn at once over the longer text
  const std::string longer = "Uploading 1.5 KiB of 4.0 KiB (37%, 0 B/s)";
  const std::string shorter = "Uploading 5 B of 4.0 KiB (0%, 0 B/s)";
  // 1536 of 4096 is 37.5%, shown as 37. The shorter text is padded with spaces to the longer one's
  // length, with no trailing carriage return.
  EXPECT_EQ(out.str(),
            "\r" + longer + "\r" + shorter + std::string(longer.size() - shorter.size(), ' '));
}

}  // namespace
}  // namespace ostrel::ui
