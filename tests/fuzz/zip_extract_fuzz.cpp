// The zip extraction of `upgrade`, into a fresh folder for each input: nothing is ever written
// outside it, the files together are no larger than the cap, no link is followed (a planted link to
// a file outside stays untouched) and none is created, and no set-id or sticky bit is given.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "error.hpp"
#include "fuzz_support.hpp"
#include "sys/zip.hpp"

namespace fs = std::filesystem;
using ostrel::fuzz::check;

namespace {

constexpr uint64_t kCap = 64 * 1024;
const std::string kSentinel = "left alone";

void checkTree(const std::string& destination, const std::string& planted) {
  uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(destination)) {
    const std::string path = entry.path().string();
    struct stat st {};
    check(::lstat(path.c_str(), &st) == 0, "an extracted path can be examined", path);
    if (path == planted) continue;
    check(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode), "extraction creates only files and folders",
          path);
    check((st.st_mode & 07000) == 0, "no set-id or sticky bit is given", path);
    if (S_ISREG(st.st_mode)) {
      total += static_cast<uint64_t>(st.st_size);
      check(total <= kCap, "the files together are no larger than the cap", path);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::fuzz::ScratchFolder folder;
  const std::string destination = folder.path() + "/dest";
  const std::string sentinel = folder.path() + "/sentinel";
  const std::string planted = destination + "/planted";
  fs::create_directory(destination);
  ostrel::fuzz::writeFile(sentinel, kSentinel);
  check(::symlink("../sentinel", planted.c_str()) == 0, "the planted link is made");

  std::vector<std::string> targets;
  try {
    targets = ostrel::sys::unzipBytes(ostrel::fuzz::text(data, size), destination,
                                      {.maxEntries = 64, .maxTotalBytes = kCap});
  } catch (const ostrel::Error&) {
    // A refused archive may leave what it extracted before; the checks below still hold.
  }
  for (const std::string& target : targets) {
    check(target.rfind(destination + "/", 0) == 0 && target.size() > destination.size() + 1,
          "every target lies inside the destination", target);
  }
  std::vector<std::string> top;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    top.push_back(entry.path().filename().string());
  }
  check(top.size() == 2, "nothing is written beside the destination");
  check(ostrel::fuzz::readFile(sentinel) == kSentinel,
        "the file behind the planted link is intact");
  struct stat st {};
  check(::lstat(planted.c_str(), &st) == 0 && S_ISLNK(st.st_mode), "the planted link stays a link");
  checkTree(destination, planted);
  return 0;
}
