// Times one watch cycle's set-up on a large app: a fresh inotify watcher and the recursive walk
// that adds every folder under app/. Usage: watcher_rewatch_bench [folders] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/reload_watcher.hpp"
#include "sys/fs_watcher.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const int folders = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
  char pattern[] = "/tmp/rewatch-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  const fs::path app = root / "app";
  // 40 top-level packages with their sub-packages, like a large app's module tree.
  for (int i = 0; i < folders; ++i) {
    fs::create_directories(app / ("pkg" + std::to_string(i % 40)) / ("sub" + std::to_string(i)));
  }
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    auto watcher = ostrel::sys::newInotifyWatcher();
    std::ostringstream problems;
    ostrel::runtime::addToWatchRecursive(*watcher, app, problems);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("folders: %d, rounds: %d, median set-up of one cycle: %.2f ms (max %.2f ms)\n",
              folders + 41, rounds, ms[ms.size() / 2], ms.back());
  fs::remove_all(root);
  return 0;
}
