// Latency of the reload watcher: time from saving a file under app/ to the reload file being
// written, for the client's watcher and for a peer. The peer is inotifywait (inotify-tools) when
// it is on PATH; otherwise a bare inotify loop that watches the folder and writes the reload file
// directly, the floor any inotify-based watcher can reach.
//
// It also measures idle CPU: the process's CPU time (user + system) over a window in which
// nothing changes, with the watcher running and the main thread asleep.
//
// Usage: watcher_bench [rounds] [idle-seconds]   (defaults 20 and 5). Prints the median and the
// 90th percentile of the latencies of both, their ratio, and the idle CPU.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/reload_watcher.hpp"
#include "sys/fs_watcher.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct Folders {
  fs::path root, app, signals;
};

Folders makeFolders() {
  char pattern[] = "/tmp/watcher_bench_XXXXXX";
  Folders f;
  f.root = ::mkdtemp(pattern);
  f.app = f.root / "bridge";
  f.signals = f.root / "signals";
  fs::create_directories(f.app / "app" / "pages");
  fs::create_directories(f.signals);
  return f;
}

// Watches the signals folder for the reload file being created or truncated.
class ReloadProbe {
 public:
  explicit ReloadProbe(const fs::path& signals) : fd_(::inotify_init1(IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, signals.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE);
  }
  ~ReloadProbe() { ::close(fd_); }
  // Drops what is pending, so the next wait sees only new writes.
  void drain() {
    char buffer[4096];
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      if (::read(fd_, buffer, sizeof buffer) <= 0) break;
    }
  }
  // Waits for the next write of the reload file; false after `timeout`.
  bool wait(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buffer[4096];
    return ::read(fd_, buffer, sizeof buffer) > 0;
  }

 private:
  int fd_;
};

// CPU time (user + system) the whole process used so far, in milliseconds.
double processCpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// CPU time the process uses while the main thread sleeps for `window` and nothing changes.
double idleCpuMs(std::chrono::seconds window) {
  double before = processCpuMs();
  std::this_thread::sleep_for(window);
  return processCpuMs() - before;
}

struct Result {
  std::vector<double> latencies;  // microseconds
  double idleCpuMs = -1;          // over the idle window; negative when not measured
};

void save(const fs::path& file, int round) { std::ofstream(file) << "ROUND = " << round << "\n"; }

// Saves a file every round once the watcher has had `settle` to set up its next cycle, and
// times until the reload file is written.
std::vector<double> measure(const Folders& f, int rounds, std::chrono::milliseconds settle) {
  ReloadProbe probe(f.signals);
  std::vector<double> samples;
  for (int round = 0; round < rounds; ++round) {
    std::this_thread::sleep_for(settle);
    probe.drain();
    auto start = Clock::now();
    save(f.app / "app" / "pages" / "view.py", round);
    if (!probe.wait(5s)) continue;  // a save that fell between cycles is not a latency
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return samples;
}

Result measureClient(const Folders& f, int rounds, std::chrono::seconds idle) {
  ostrel::sys::StopSignal stop;
  std::ostringstream out, err;
  ostrel::runtime::ReloadWatcherOptions options;
  options.out = &out;
  options.err = &err;
  std::thread watcher(
      [&] { ostrel::runtime::monitorFileForReload(f.app, f.signals, stop, options); });
  Result result;
  // Each cycle pauses 500 ms before it watches again.
  result.latencies = measure(f, rounds, 700ms);
  std::this_thread::sleep_for(700ms);
  result.idleCpuMs = idleCpuMs(idle);
  stop.request();
  watcher.join();
  return result;
}

bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A shell loop around inotifywait: one run per change (-r recursive, -e the kinds of change),
// then the reload file is written, as a script-based watcher does it.
std::string inotifywaitScript(const Folders& f) {
  return "while [ ! -e '" + (f.root / "stop").string() + "' ]; do inotifywait -qq -r -e " +
         "modify,create,delete,move,attrib '" + (f.app / "app").string() + "' && : > '" +
         (f.signals / "reload").string() + "'; done";
}

Result measureInotifywait(const Folders& f, int rounds) {
  auto script = inotifywaitScript(f);
  std::thread loop([script] { std::system(script.c_str()); });
  Result result;
  result.latencies = measure(f, rounds, 300ms);
  std::ofstream(f.root / "stop");
  save(f.app / "app" / "pages" / "view.py", -1);
  loop.join();
  return result;  // its CPU is spent in other processes: idle CPU is not measured
}

// A bare in-process inotify loop: watch the folders, write the reload file on each change.
Result measureBareInotify(const Folders& f, int rounds, std::chrono::seconds idle) {
  ostrel::sys::StopSignal stop;
  std::thread loop([&] {
    int fd = ::inotify_init1(IN_CLOEXEC);
    for (const auto* dir : {"app", "app/pages"}) {
      ::inotify_add_watch(
          fd, (f.app / dir).c_str(),
          IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
    char buffer[4096];
    while (::poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN)) {
      if (::read(fd, buffer, sizeof buffer) <= 0) break;
      int out = ::open((f.signals / "reload").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
      ::close(out);
    }
    ::close(fd);
  });
  Result result;
  result.latencies = measure(f, rounds, 100ms);
  result.idleCpuMs = idleCpuMs(idle);
  stop.request();
  loop.join();
  return result;
}

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<size_t>(p * (samples.size() - 1))];
}

void report(const char* name, const Result& result, std::chrono::seconds idle) {
  std::printf("  %-20s median %8.0f  p90 %8.0f  (%zu samples)", name,
              percentile(result.latencies, 0.5), percentile(result.latencies, 0.9),
              result.latencies.size());
  if (result.idleCpuMs >= 0) {
    std::printf("  idle CPU %.1f ms in %llds", result.idleCpuMs,
                static_cast<long long>(idle.count()));
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  std::chrono::seconds idle(argc > 2 ? std::atoi(argv[2]) : 5);
  auto folders = makeFolders();
  auto client = measureClient(folders, rounds, idle);
  bool peerIsInotifywait = onPath("inotifywait");
  auto peer = peerIsInotifywait ? measureInotifywait(folders, rounds)
                                : measureBareInotify(folders, rounds, idle);
  const char* peerName = peerIsInotifywait ? "inotifywait" : "bare inotify loop";
  double clientMedian = percentile(client.latencies, 0.5);
  double peerMedian = percentile(peer.latencies, 0.5);
  std::printf("save -> reload file, %d rounds (microseconds)\n", rounds);
  report("ostrel-cli watcher", client, idle);
  report(peerName, peer, idle);
  if (peerMedian > 0)
    std::printf("  ratio (client / peer median): %.2f\n", clientMedian / peerMedian);
  fs::remove_all(folders.root);
  return 0;
}
