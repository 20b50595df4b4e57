#pragma once
// Semantic versions as the system service and the build spell them.
#include <cstdint>
#include <string>

namespace ostrel::platform {

// A parsed version: three numbers and an optional pre-release label ("rc2", "alpha", ...).
struct parsedVersion {
  int64_t Major = 0;
  int64_t Minor = 0;
  int64_t Patch = 0;
  std::string Pre;

  // "v<major>.<minor>.<patch>", followed by "-<Pre>" when Pre is set.
  std::string String() const;
};

// Parses the version that ends `text`: an optional "v", three dot-separated decimal numbers
// and an optional "-alpha", "-beta" or "-rc" label with optional digits. Leading text is
// skipped (the leftmost match running to the end wins); anything else after the version fails.
// Throws Error "version provided does not have the right format", or
// "version component '<name>' cannot be converted to int" when a number overflows.
parsedVersion parseVersionString(const std::string& text);

// True when `candidate` is newer than `reference` by major, minor and patch; Pre is ignored.
bool isParsedVersionNewer(const parsedVersion& candidate, const parsedVersion& reference);

}  // namespace ostrel::platform
