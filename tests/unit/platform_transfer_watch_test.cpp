#include <gtest/gtest.h>

#include <vector>

#include "platform/transfer_watch.hpp"

namespace ostrel::platform {
namespace {

using namespace std::chrono_literals;
using Verdict = TransferWatch::Verdict;

constexpr StallLimit kLimit{1000, 10s, 100s};  // 10 000 bytes per 10 s; an answer within 100 s
const std::chrono::steady_clock::time_point kStart{};

// A report `seconds` after the start of a 100 000-byte upload.
struct Report {
  int seconds;
  int64_t handedOver;
  int64_t unacknowledged;
  int64_t received = 0;
  bool answerBegun = false;
};

// The verdicts of one watch on each report, in order.
std::vector<Verdict> judged(const std::vector<Report>& reports) {
  TransferWatch watch(kLimit, kStart);
  std::vector<Verdict> verdicts;
  for (const Report& report : reports) {
    TransferSample sample;
    sample.at = kStart + std::chrono::seconds(report.seconds);
    sample.bodyBytes = 100000;
    sample.handedOver = report.handedOver;
    sample.unacknowledged = report.unacknowledged;
    sample.received = report.received;
    sample.answerBegun = report.answerBegun;
    verdicts.push_back(watch.judge(sample));
  }
  return verdicts;
}

constexpr Verdict M = Verdict::Moving;
constexpr Verdict S = Verdict::Stalled;
constexpr Verdict N = Verdict::NoAnswer;

TEST(TransferWatch, StallsOnlyWhileBytesAreOnTheirWay) {
  struct Case {
    const char* what;
    std::vector<Report> reports;
    std::vector<Verdict> verdicts;
  };
  const Case cases[] = {
      {"a slow but steady upload",
       {{5, 10000, 0}, {12, 20000, 0}, {25, 40000, 0}, {40, 60000, 0}},
       {M, M, M, M}},
      {"nothing moves for a window", {{5, 10000, 0}, {10, 12000, 0}, {16, 12000, 0}}, {M, M, S}},
      // The connection took the whole body at once; the next hop drains it at 2 000 bytes/s.
      {"a full send queue that drains",
       {{1, 100000, 98000}, {11, 100000, 78000}, {21, 100000, 58000}, {31, 100000, 38000}},
       {M, M, M, M}},
      {"a full send queue that stops draining",
       {{1, 100000, 98000}, {11, 100000, 78000}, {21, 100000, 77000}},
       {M, M, S}},
      // The old fault: the last byte out, nothing moves while the server works or proxies on
      // the way pass the body on. That is no stall, however long, up to the answer's limit.
      {"a long wait for the answer",
       {{1, 100000, 0}, {30, 100000, 0}, {100, 100000, 0}, {101, 100000, 0}},
       {M, M, M, N}},
      {"the answer comes late and whole",
       {{1, 100000, 0}, {90, 100000, 0, 50, true}, {95, 100000, 0, 200, true}},
       {M, M, M}},
      // Once the answer has begun, its bytes must move: the window starts when it began.
      {"an answer that stops coming",
       {{1, 100000, 0},
        {50, 100000, 0, 100, true},
        {59, 100000, 0, 100, true},
        {61, 100000, 0, 100, true}},
       {M, M, M, S}},
  };
  for (const Case& c : cases) EXPECT_EQ(judged(c.reports), c.verdicts) << c.what;
}

TEST(TransferWatch, TellsWhetherTheBodyWasStillOnItsWay) {
  TransferWatch watch(kLimit, kStart);
  TransferSample sample;
  sample.bodyBytes = 100;
  sample.handedOver = 100;
  sample.unacknowledged = 30;
  sample.at = kStart + 11s;
  EXPECT_EQ(watch.judge(sample), Verdict::Stalled);
  EXPECT_TRUE(watch.sending());
  EXPECT_EQ(TransferWatch::bodyBytesOut(sample), 70);

  sample.unacknowledged = 0;
  EXPECT_EQ(watch.judge(sample), Verdict::Moving);
  EXPECT_FALSE(watch.sending());
  EXPECT_EQ(TransferWatch::bodyBytesOut(sample), 100);
  // The queue holds the request head and TLS framing too: never less than nothing out.
  sample.handedOver = 10;
  sample.unacknowledged = 400;
  EXPECT_EQ(TransferWatch::bodyBytesOut(sample), 0);
}

}  // namespace
}  // namespace ostrel::platform
