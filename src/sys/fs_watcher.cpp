#include "sys/fs_watcher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "sys/system_error.hpp"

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

// Which limit an inotify_init1() failure with `err` hit: EMFILE is either the per-user
// instance limit or this process's descriptor limit; a spare descriptor tells them apart.
WatchLimit creationLimit(int err) {
  if (err != EMFILE) return WatchLimit::None;
  UniqueFd spare(::fcntl(0, F_DUPFD_CLOEXEC, 0));
  if (!spare) return errno == EMFILE ? WatchLimit::OpenFiles : WatchLimit::Instances;
  return WatchLimit::Instances;
}

class InotifyWatcher : public FsWatcher {
 public:
  InotifyWatcher() : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (!fd_) {
      int err = errno;
      throw WatchError(systemReason(err), creationLimit(err));
    }
  }
  bool add(const std::filesystem::path& path) override {
    int wd = ::inotify_add_watch(fd_.get(), path.c_str(), kChangeMask);
    if (wd < 0) {
      int err = errno;
      throw WatchError(systemReason(err), err == ENOSPC ? WatchLimit::Watches : WatchLimit::None);
    }
    auto [it, added] = watched_.emplace(wd, path);
    if (!added) it->second = path;
    return added;
  }

  WatchEvent next(const StopSignal& stop) override {
    while (true) {
      int ready = waitReadable(fd_.get(), stop, -1);
      if (ready == -1) return {WatchEvent::Kind::Stopped, "", {}};
      if (ready == -2) return {WatchEvent::Kind::Error, systemReason(errno), {}};
      WatchEvent event;
      if (!readEvents(event)) return event;
      if (!event.changes.empty()) return event;
    }
  }

  void discardQueued() override {
    // Bounded: a writer that never pauses must not keep us here.
    for (int round = 0; round < 64; ++round) {
      WatchEvent event;
      if (!readEvents(event)) return;
      if (event.changes.empty()) return;
    }
  }

 private:
  // Reads what is queued into `event.changes`, dropping bookkeeping records (a watch ended
  // because its target went away). Returns false with `event` set to an error when reading
  // failed; nothing queued leaves `event.changes` empty.
  bool readEvents(WatchEvent& event) {
    alignas(inotify_event) char buffer[16 * 1024];
    ssize_t length = ::read(fd_.get(), buffer, sizeof buffer);
    if (length < 0) {
      if (errno == EAGAIN || errno == EINTR) return true;
      event = {WatchEvent::Kind::Error, systemReason(errno), {}};
      return false;
    }
    for (ssize_t offset = 0; offset < length;) {
      const auto* record = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + record->len);
      if (record->mask & IN_Q_OVERFLOW) {
        event.changes.push_back({{}, "", true});
        continue;
      }
      auto it = watched_.find(record->wd);
      if (it == watched_.end()) continue;
      std::filesystem::path watched = it->second;
      // The kernel ended this watch: a later add of the same path is a new watch.
      if (record->mask & IN_IGNORED) watched_.erase(it);
      if (!(record->mask & kChangeMask)) continue;
      event.changes.push_back({std::move(watched), record->len ? record->name : "", false});
    }
    return true;
  }

  UniqueFd fd_;
  std::unordered_map<int, std::filesystem::path> watched_;  // watch descriptor -> path added
};

}  // namespace

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fd_) throw SystemError(systemReason(errno), errno);
}

void StopSignal::request() {
  uint64_t one = 1;
  // The counter only grows; a failed write can only mean it is already raised.
  [[maybe_unused]] ssize_t written = ::write(fd_.get(), &one, sizeof one);
}

bool StopSignal::requested() const {
  pollfd fds{fd_.get(), POLLIN, 0};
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
