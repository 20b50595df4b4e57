#pragma once
// Client of the public system service: latest versions, the client download, the package
// index; and the update check that most commands run before their own work.
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "platform/retry.hpp"
#include "platform/transport.hpp"

namespace ostrel::platform {

// The most the client download may hold: far above any release, and still a bound on memory.
inline constexpr std::size_t kClientDownloadLimit = std::size_t{256} << 20;  // 256 MiB

// The system service's answer to a version query.
struct versionResBody {
  std::string LatestStable;  // key "latest_stable"; empty when missing
};

// Decodes a version answer; throws Error when the body is not JSON of that shape.
versionResBody parseVersionResBody(const std::string& body);

// The Debian package that installed the running executable (nullopt: none did). Asked only when
// there is advice to print, since it reads dpkg's file lists.
using PackageLookup = std::function<std::optional<std::string>()>;

// A client of the system service; holds only its base URL (and the HTTP client to use).
struct systemAPI {
  std::string baseURL;
  HttpClient http;  // what the requests go through

  // GET `path` relative to baseURL under the retry rule, without credentials, keeping at most
  // `maxAnswerBytes` of the answer (kClientDownloadLimit for the client download). Returns the
  // 200 answer; throws "unable to execute request on '<path>'" after transport failures
  // (followed by " (answer too large: more than <limit>)" for a larger answer, which is not
  // retried) and StatusError on any other status ("request returned <status>" or the 400 detail).
  Response get(const std::string& path, std::size_t maxAnswerBytes = kAnswerLimit) const;

  // The update check: asks for the latest client version and prints to `out` the advice to
  // run "<programName> upgrade" when it is newer than `currentVersion` - or, for an executable
  // that `installedBy` names a package of, to update that package. Throws the check's error
  // ("could not determine the latest CLI version", ...) without printing it; causes the user can
  // mend are named as for getLatestSDKVersion.
  void cliVersionCheck(const std::string& programName, std::ostream& out,
                       const std::string& currentVersion,
                       const PackageLookup& installedBy = nullptr) const;

  // The latest stable SDK (package "ostrel") / connector version as the service spells it,
  // possibly empty. Throws "could not get latest SDK version" / "could not get latest connector
  // version" when the request fails (NoTrustStore as is; a failed name lookup follows in
  // parentheses: "(could not resolve <host>)") and "could not cast response to json" on a bad
  // answer.
  std::string getLatestSDKVersion() const;
  std::string getLatestConnectorVersion() const;

  // The address of the package index handed to pip: baseURL + "api/v1/packages/".
  std::string packageIndexURL() const;
};

// The variable with which a user turns the update check off.
inline constexpr const char* kNoUpdateNotifierVariable = "OSTREL_NO_UPDATE_NOTIFIER";

// Whether the value of OSTREL_NO_UPDATE_NOTIFIER (nullopt when unset) turns the update check
// off: any value but empty, "0" and "false" (in any letter case) does.
bool updateCheckOptedOut(const std::optional<std::string>& value);

// Whether newSystemAPI runs the update check first.
enum class UpdateCheck { Skip, Run };

// A client for the build's system service URL that sends through `http`. With
// UpdateCheck::Run it first runs the update check for this client (`programName` as invoked,
// the build's version, the package owning the running executable as dpkg's file lists in
// `dpkgInfoFolder` tell) within 5 s for all its attempts and waits, printing its advice or
// "Checking for CLI updates failed: <error>." to `out`; it never fails. The returned client
// keeps the full retry rule.
systemAPI newSystemAPI(UpdateCheck check, std::ostream& out, HttpClient http,
                       const std::string& programName, const std::string& dpkgInfoFolder);

// The program name as invoked (the process's first argument), "ostrel-cli" if unknown.
std::string invokedProgramName();

}  // namespace ostrel::platform
