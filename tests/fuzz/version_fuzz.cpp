// Version texts of the system service and the build: parse -> print -> parse is stable, and
// "is newer" is a strict weak order on the versions of one input (one version per line).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "fuzz_support.hpp"
#include "platform/version.hpp"

using ostrel::fuzz::check;
using ostrel::platform::isParsedVersionNewer;
using ostrel::platform::parsedVersion;
using ostrel::platform::parseVersionString;

namespace {

// Compares only the four parsed components; printing plays no part in sameness.
bool same(const parsedVersion& a, const parsedVersion& b) {
  return a.Major == b.Major && a.Minor == b.Minor && a.Patch == b.Patch && a.Pre == b.Pre;
}

// A parse failure becomes nullopt, so text that does not parse is skipped rather than ending the
// run.
std::optional<parsedVersion> parseOrNothing(const std::string& text) {
  try {
    return parseVersionString(text);
  } catch (const ostrel::Error&) {
    return std::nullopt;
  }
}

// Prints the version and parses the printed text again, which must give the same components;
// printing that result must repeat the text exactly, making the printed form a fixed point.
void checkStablePrint(const parsedVersion& version, const std::string& source) {
  check(version.Major >= 0 && version.Minor >= 0 && version.Patch >= 0,
        "a parsed version has no negative component", source);
  const std::string printed = version.String();
  std::optional<parsedVersion> again = parseOrNothing(printed);
  check(again.has_value(), "the printed version parses again", source + " -> " + printed);
  check(same(*again, version), "parse -> print -> parse gives the same version",
        source + " -> " + printed);
  check(again->String() == printed, "printing is stable", printed);
}

void checkStrictWeakOrder(const std::vector<parsedVersion>& versions) {
  auto newer = [](const parsedVersion& a, const parsedVersion& b) {
    return isParsedVersionNewer(a, b);
  };
  // Two versions are equivalent when neither is newer than the other.
  auto equivalent = [&](const parsedVersion& a, const parsedVersion& b) {
    return !newer(a, b) && !newer(b, a);
  };
  // Every ordered triple is visited, so the cost grows with the cube of the count: 12 versions
  // give 1728 triples.
  for (const auto& a : versions) {
    check(!newer(a, a), "newer is irreflexive", a.String());
    for (const auto& b : versions) {
      check(!(newer(a, b) && newer(b, a)), "newer is asymmetric", a.String() + " " + b.String());
      for (const auto& c : versions) {
        if (newer(a, b) && newer(b, c)) {
          check(newer(a, c), "newer is transitive",
                a.String() + " " + b.String() + " " + c.String());
        }
        if (equivalent(a, b) && equivalent(b, c)) {
          check(equivalent(a, c), "equivalence is transitive",
                a.String() + " " + b.String() + " " + c.String());
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = ostrel::fuzz::text(data, size);
  // The whole input is also tried as one version, so text with line breaks that still parses gets
  // the round trip.
  if (std::optional<parsedVersion> whole = parseOrNothing(input)) checkStablePrint(*whole, input);

  std::vector<parsedVersion> versions;
  for (const std::string& line : ostrel::fuzz::splitAll(input, '\n')) {
    // Stops at 12 parsed versions to bound the triple loop; lines that do not parse are skipped
    // and do not count toward the limit.
    if (versions.size() == 12) break;
    if (std::optional<parsedVersion> version = parseOrNothing(line)) {
      checkStablePrint(*version, line);
      versions.push_back(*version);
    }
  }
  // Still runs with zero or one version; with one, only irreflexivity and self-comparisons are
  // exercised.
  checkStrictWeakOrder(versions);
  return 0;
}
