// Peak resident memory of a streamed archive upload: sends a file with the client's own upload
// routine and prints the process's peak resident set size in KiB.
#include <sys/resource.h>

#include <cstdio>
#include <exception>

#include "platform/api.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE UPLOAD_URL\n", argv[0]);
    return 2;
  }
  try {
    const auto api =
        ostrel::platform::makeAPI("unused.invalid", "", "", ostrel::platform::defaultHttpClient());
    const auto response = api.uploadFile(argv[1], argv[2]);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("status %ld peak_rss_kib %ld\n", response.status, usage.ru_maxrss);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "upload failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
