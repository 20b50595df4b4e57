// Times the select-and-pack step of a publication on one app folder:
//   archive_bench <app folder> <archive path> [threads]
// Prints "<seconds> <files> <bytes>" on one line; the notices of the selection go to stderr.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "error.hpp"
#include "publication/app_files.hpp"
#include "publication/archive.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: archive_bench <app folder> <archive path> [threads]\n";
    return 2;
  }
  std::string appDir = std::filesystem::absolute(argv[1]).string();
  unsigned threads = argc > 3 ? static_cast<unsigned>(std::stoul(argv[3]))
                              : ostrel::publication::defaultCompressionThreads();
  try {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> files = ostrel::publication::getAppFiles(appDir, std::cerr);
    ostrel::publication::tarFiles(appDir, files, argv[2], threads);
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.3f %zu %ju\n", elapsed.count(), files.size(),
                static_cast<uintmax_t>(std::filesystem::file_size(argv[2])));
  } catch (const ostrel::Error& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
