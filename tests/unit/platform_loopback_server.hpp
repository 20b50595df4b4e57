#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for transport tests: one request per connection, bodies
// read at once or paced, answers produced by a handler from the received request, sent at once
// or paced.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::platform::testing {

struct ReceivedRequest {
  std::string head;  // request line and headers
  std::string body;
};

// How an answer is sent: `chunkBytes` at a time with `pause` between them; whole at once when
// chunkBytes is 0.
struct AnswerPace {
  size_t chunkBytes = 0;
  std::chrono::milliseconds pause{0};
};

// How a request body is read: `chunkBytes` at a time with `pause` between them (all that has
// come at once when chunkBytes is 0), and no more than `stopAfter` bytes: the handler then gets
// the body read so far, while the rest waits in the connection.
struct BodyPace {
  size_t chunkBytes = 0;
  std::chrono::milliseconds pause{0};
  size_t stopAfter = static_cast<size_t>(-1);
};

class LoopbackServer {
 public:
  // `handler` returns the raw bytes to send back (status line, headers, body).
  explicit LoopbackServer(std::function<std::string(const ReceivedRequest&)> handler,
                          AnswerPace pace = {}, BodyPace reading = {})
      : handler_(std::move(handler)), pace_(pace), reading_(reading) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<ReceivedRequest> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    while (!stopping_) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      ReceivedRequest request = readRequest(connection, reading_);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(request);
      }
      const std::string answer = handler_(request);
      const size_t chunk = pace_.chunkBytes == 0 ? answer.size() : pace_.chunkBytes;
      for (size_t sent = 0; sent < answer.size();) {
        if (sent > 0) std::this_thread::sleep_for(pace_.pause);
        const size_t end = std::min(answer.size(), sent + chunk);
        while (sent < end) {
          const ssize_t n = ::send(connection, answer.data() + sent, end - sent, MSG_NOSIGNAL);
          if (n <= 0) {
            sent = answer.size();
            break;
          }
          sent += static_cast<size_t>(n);
        }
      }
      ::shutdown(connection, SHUT_WR);
      char drain[4096];
      while (::recv(connection, drain, sizeof drain, 0) > 0) {
      }
      ::close(connection);
    }
  }

  static ReceivedRequest readRequest(int connection, const BodyPace& reading) {
    std::string data;
    char buffer[65536];
    size_t headEnd = std::string::npos;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return {data, ""};
      data.append(buffer, static_cast<size_t>(n));
    }
    ReceivedRequest request{data.substr(0, headEnd), data.substr(headEnd + 4)};
    size_t length = 0;
    std::string lower = request.head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
      length = std::stoull(lower.substr(at + 17));
    }
    length = std::min(length, reading.stopAfter);
    const size_t chunk = reading.chunkBytes == 0 ? sizeof buffer : reading.chunkBytes;
    while (request.body.size() < length) {
      if (reading.pause.count() > 0) std::this_thread::sleep_for(reading.pause);
      const size_t want = std::min({chunk, sizeof buffer, length - request.body.size()});
      const ssize_t n = ::recv(connection, buffer, want, MSG_WAITALL);
      if (n <= 0) break;
      request.body.append(buffer, static_cast<size_t>(n));
    }
    return request;
  }

  std::function<std::string(const ReceivedRequest&)> handler_;
  AnswerPace pace_;
  BodyPace reading_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<ReceivedRequest> received_;
};

// A complete answer with a body and "Connection: close".
inline std::string httpAnswer(int status, const std::string& body,
                              const std::string& extraHeaders = "") {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         extraHeaders + "\r\n" + body;
}

}  // namespace ostrel::platform::testing
