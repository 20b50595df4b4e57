/*
 * Finds a version of the form [v]MAJOR.MINOR.PATCH[-LABEL] that runs to the end of a text,
 * converts its numbers and compares two versions. parseVersionString tries start positions left to
 * right, matchAt checks one suffix, and component turns each digit run into an integer, throwing
 * Error on overflow.
 */
#include "platform/version.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "error.hpp"

namespace ostrel::platform {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The positions of one match of the version pattern starting at `start` and ending at the end.
struct Match {
  std::string_view major, minor, patch, pre;
};

// Consumes one or more ASCII digits at `pos`.
std::optional<std::string_view> digits(std::string_view text, size_t& pos) {
  const size_t begin = pos;
  while (pos < text.size() && isDigit(text[pos])) ++pos;
  if (pos == begin) return std::nullopt;
  return text.substr(begin, pos - begin);
}

bool preReleaseLabel(std::string_view label) {
  for (std::string_view word : {"alpha", "beta", "rc"}) {
    // Only "alpha", "beta" or "rc" followed by nothing but digits qualify: "rc1" and "beta" do,
    // "rc1a" and "dev" do not.
    if (label.substr(0, word.size()) != word) continue;
    const std::string_view number = label.substr(word.size());
    bool allDigits = true;
    for (char c : number) allDigits = allDigits && isDigit(c);
    if (allDigits) return true;
  }
  return false;
}

std::optional<Match> matchAt(std::string_view text, size_t pos) {
  // The 'v' is optional. The match must reach the end of the text, either directly or after
  // "-label", so "1.2.3x" fails.
  if (pos < text.size() && text[pos] == 'v') ++pos;
  Match match;
  auto major = digits(text, pos);
  if (!major || pos >= text.size() || text[pos++] != '.') return std::nullopt;
  auto minor = digits(text, pos);
  if (!minor || pos >= text.size() || text[pos++] != '.') return std::nullopt;
  auto patch = digits(text, pos);
  if (!patch) return std::nullopt;
  match.major = *major;
  match.minor = *minor;
  match.patch = *patch;
  if (pos == text.size()) return match;
  if (text[pos] != '-' || !preReleaseLabel(text.substr(pos + 1))) return std::nullopt;
  match.pre = text.substr(pos + 1);
  return match;
}

int64_t component(std::string_view number, const char* name) {
  const std::string text(number);
  errno = 0;
  char* end = nullptr;
  // The text holds digits only, so strtoll sees no sign. A run too long for long long, such as
  // "99999999999999999999", sets ERANGE.
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || end != text.c_str() + text.size()) {
    throw Error(fmt::format("version component '{}' cannot be converted to int", name));
  }
  return value;
}

}  // namespace

std::string parsedVersion::String() const {
  if (Pre.empty()) return fmt::format("v{}.{}.{}", Major, Minor, Patch);
  return fmt::format("v{}.{}.{}-{}", Major, Minor, Patch, Pre);
}

parsedVersion parseVersionString(const std::string& text) {
  // The first start whose suffix matches wins: in "tool v1.2.3-rc1" the start at 'v' gives 1, 2
  // and 3 with Pre "rc1".
  for (size_t start = 0; start < text.size(); ++start) {
    // A start inside a run of digits ends the same way as the start of that run, which was
    // tried already; skipping it keeps the search linear on long texts.
    if (start > 0 && isDigit(text[start]) && isDigit(text[start - 1])) continue;
    const auto match = matchAt(text, start);
    if (!match) continue;
    parsedVersion version;
    version.Major = component(match->major, "major");
    version.Minor = component(match->minor, "minor");
    version.Patch = component(match->patch, "patch");
    version.Pre = std::string(match->pre);
    return version;
  }
  throw Error("version provided does not have the right format");
}

bool isParsedVersionNewer(const parsedVersion& candidate, const parsedVersion& reference) {
  // Major, then minor, then patch decide, compared as numbers, so 1.2.10 is newer than 1.2.9.
  // Equal numbers give false, and Pre takes no part.
  if (candidate.Major != reference.Major) return candidate.Major > reference.Major;
  if (candidate.Minor != reference.Minor) return candidate.Minor > reference.Minor;
  return candidate.Patch > reference.Patch;
}

}  // namespace ostrel::platform
