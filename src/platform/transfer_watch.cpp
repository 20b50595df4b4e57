/*
 * Judges from successive transfer samples whether a request is moving, stalled, or has waited too
 * long for an answer. judge keeps state between calls. Once the body is out and no answer has
 * begun, it times the wait against answerWait. Otherwise it expects a fixed number of bytes of
 * progress per window, and each sufficient advance starts a new window.
 */
#include "platform/transfer_watch.hpp"

#include <algorithm>

namespace ostrel::platform {

TransferWatch::TransferWatch(const StallLimit& limit, std::chrono::steady_clock::time_point start)
    : limit_(limit), checkpointAt_(start) {}

int64_t TransferWatch::bodyBytesOut(const TransferSample& sample) {
  // Bytes the peer has taken equal those handed over minus those still unacknowledged, clamped to
  // the range 0 to bodyBytes.
  return std::clamp<int64_t>(sample.handedOver - sample.unacknowledged, 0, sample.bodyBytes);
}

TransferWatch::Verdict TransferWatch::judge(const TransferSample& sample) {
  const int64_t out = bodyBytesOut(sample);
  sending_ = !sample.answerBegun && (out < sample.bodyBytes || sample.unacknowledged > 0);
  if (!sample.answerBegun && !sending_) {
    if (!waiting_) {
      waiting_ = true;
      waitingSince_ = sample.at;
    }
    return sample.at - waitingSince_ >= limit_.answerWait ? Verdict::NoAnswer : Verdict::Moving;
  }
  const int64_t moved = out + sample.received;
  if (waiting_) {
    // The answer has begun: its bytes get a whole window.
    waiting_ = false;
    checkpointAt_ = sample.at;
    checkpointMoved_ = moved;
  }
  // For example, bytesPerSecond 100 and a window count of 10 need 1000 bytes moved since the last
  // checkpoint.
  const int64_t needed = limit_.bytesPerSecond * static_cast<int64_t>(limit_.window.count());
  if (moved - checkpointMoved_ >= needed) {
    checkpointAt_ = sample.at;
    checkpointMoved_ = moved;
    return Verdict::Moving;
  }
  return sample.at - checkpointAt_ >= limit_.window ? Verdict::Stalled : Verdict::Moving;
}

}  // namespace ostrel::platform
