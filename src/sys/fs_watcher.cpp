#include "sys/fs_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "error.hpp"

namespace ostrel::sys {

namespace {

std::string systemReason(int err) { return std::strerror(err); }

// Changes of content, names and attributes; opening and reading are not changes, and the
// recursive walk itself opens every watched folder.
constexpr uint32_t kChangeMask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_DELETE_SELF |
                                 IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF;

// Polls `fd` and the stop flag; returns the poll() result for `fd` or -1 when stopped.
int waitReadable(int fd, const StopSignal& stop, int timeoutMs) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
  int count = fd < 0 ? 1 : 2;
  pollfd* first = fd < 0 ? &fds[1] : &fds[0];
  while (true) {
    int ready = ::poll(first, count, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -2;
    if (stop.requested()) return -1;
    return ready;
  }
}

class InotifyWatcher : public FsWatcher {
 public:
  InotifyWatcher() : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ < 0) throw Error(systemReason(errno));
  }
  ~InotifyWatcher() override { ::close(fd_); }

  void add(const std::filesystem::path& path) override {
    if (::inotify_add_watch(fd_, path.c_str(), kChangeMask) < 0) throw Error(systemReason(errno));
  }

  WatchEvent next(const StopSignal& stop) override {
    while (true) {
      int ready = waitReadable(fd_, stop, -1);
      if (ready == -1) return {WatchEvent::Kind::Stopped, ""};
      if (ready == -2) return {WatchEvent::Kind::Error, systemReason(errno)};
      if (auto event = readEvents()) return *event;
    }
  }

 private:
  // Reads what is pending; a change when any record is one, nothing when only bookkeeping
  // records (a watch dropped after its target went away) arrived.
  std::optional<WatchEvent> readEvents() {
    alignas(inotify_event) char buffer[16 * 1024];
    ssize_t length = ::read(fd_, buffer, sizeof buffer);
    if (length < 0) {
      if (errno == EAGAIN || errno == EINTR) return std::nullopt;
      return WatchEvent{WatchEvent::Kind::Error, systemReason(errno)};
    }
    bool changed = false;
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      // A full queue means changes were dropped: that is a change too.
      if (event->mask & (kChangeMask | IN_Q_OVERFLOW)) changed = true;
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (!changed) return std::nullopt;
    return WatchEvent{WatchEvent::Kind::Change, ""};
  }

  int fd_;
};

}  // namespace

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw Error(systemReason(errno));
}

StopSignal::~StopSignal() { ::close(fd_); }

void StopSignal::request() {
  uint64_t one = 1;
  // The counter only grows; a failed write can only mean it is already raised.
  [[maybe_unused]] ssize_t written = ::write(fd_, &one, sizeof one);
}

bool StopSignal::requested() const {
  pollfd fds{fd_, POLLIN, 0};
  return ::poll(&fds, 1, 0) > 0;
}

bool StopSignal::waitFor(std::chrono::milliseconds duration) const {
  auto deadline = std::chrono::steady_clock::now() + duration;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return requested();
    if (waitReadable(-1, *this, static_cast<int>(left.count())) == -1) return true;
  }
}

std::unique_ptr<FsWatcher> newInotifyWatcher() { return std::make_unique<InotifyWatcher>(); }

}  // namespace ostrel::sys
