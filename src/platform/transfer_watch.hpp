#pragma once
// How an attempt with a stall limit is judged while it runs. A request body the connection has
// taken is not yet sent: on a slow link it waits in socket buffers, and the server's answer
// cannot begin before it has arrived. So a stall is judged only while bytes are still on their
// way (not yet taken, or taken but not yet acknowledged by the next hop) or an answer is coming
// in; the wait between the last byte out and the first byte of the answer has a limit of its
// own.
#include <chrono>
#include <cstdint>

#include "platform/transport.hpp"

namespace ostrel::platform {

// What one attempt has moved so far, as reported about once a second.
struct TransferSample {
  std::chrono::steady_clock::time_point at;
  int64_t bodyBytes = 0;       // the whole request body
  int64_t handedOver = 0;      // body bytes the connection has taken
  int64_t unacknowledged = 0;  // bytes of the connection's send queue the next hop has not taken
  int64_t received = 0;        // answer bytes received
  bool answerBegun = false;    // a status line has come
};

class TransferWatch {
 public:
  enum class Verdict { Moving, Stalled, NoAnswer };

  // Judges against `limit` an attempt that started at `start`.
  TransferWatch(const StallLimit& limit, std::chrono::steady_clock::time_point start);

  // Stalled when the attempt, while sending or receiving, moved fewer than
  // limit.bytesPerSecond * limit.window bytes within limit.window; NoAnswer when the body had gone
  // out whole limit.answerWait ago and no answer has begun; Moving otherwise. The window starts
  // afresh when an answer begins.
  Verdict judge(const TransferSample& sample);

  // Body bytes that have left this machine's buffers (taken and acknowledged), never more than
  // the body; what an upload line shows.
  static int64_t bodyBytesOut(const TransferSample& sample);
  // Whether the last sample judged had bytes of the body still on their way.
  bool sending() const { return sending_; }

 private:
  StallLimit limit_;
  std::chrono::steady_clock::time_point checkpointAt_;
  int64_t checkpointMoved_ = 0;
  bool waiting_ = false;  // the body is out whole, no answer yet
  std::chrono::steady_clock::time_point waitingSince_{};
  bool sending_ = true;
};

}  // namespace ostrel::platform
