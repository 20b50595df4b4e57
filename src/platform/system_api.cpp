/*
 * Queries the public system service for version numbers and the package index, and runs the update
 * check. Every request goes through systemAPI::get, which sends through sendChecked without
 * credentials. askService narrows the failures of a request to one message per caller.
 * latestStableOf and cliVersionCheck then decode the "latest_stable" field. newSystemAPI runs the
 * check on a copy whose retry budget is 5 s, so the client it returns keeps the full rule, and it
 * prints a failure instead of throwing it.
 */
#include "platform/system_api.hpp"

#include <fmt/format.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <ostream>

#include "build_config.hpp"
#include "platform/debian_package.hpp"
#include "platform/json_fields.hpp"
#include "platform/status.hpp"
#include "platform/trust_store.hpp"
#include "platform/url.hpp"
#include "platform/version.hpp"

namespace ostrel::platform {

namespace {

// The update check only advises: all its attempts and waits together end within this time.
constexpr std::chrono::seconds kUpdateCheckBudget{5};

// GET `path` of `api`; any failure of the request throws `requestMessage`, except where the
// user can mend the cause: a trust store that is missing or unusable is thrown as is, and a name
// lookup that failed (the DNS settings) is added in parentheses.
Response askService(const systemAPI& api, const std::string& path,
                    const std::string& requestMessage) {
  try {
    return api.get(path);
  } catch (const NoTrustStore&) {
    throw;
  } catch (const RequestFailed& failed) {
    if (failed.kind() == TransportFailure::Kind::NameLookup) {
      throw Error(fmt::format("{} ({})", requestMessage, failed.cause()));
    }
    throw Error(requestMessage);
  } catch (const Error&) {
    throw Error(requestMessage);
  }
}

std::string latestStableOf(const systemAPI& api, const std::string& path,
                           const std::string& requestMessage) {
  const Response response = askService(api, path, requestMessage);
  try {
    // The decoder's own detail is dropped in favour of one fixed message.
    return parseVersionResBody(response.body).LatestStable;
  } catch (const Error&) {
    throw Error("could not cast response to json");
  }
}

}  // namespace

versionResBody parseVersionResBody(const std::string& body) {
  const json::Json value = json::parse(body);
  json::ObjectReader in(value, "versionResBody");
  return {in.text("latest_stable")};
}

Response systemAPI::get(const std::string& path, std::size_t maxAnswerBytes) const {
  Request request;
  request.method = "GET";
  request.url = urlJoin(baseURL, path);
  request.maxAnswerBytes = maxAnswerBytes;
  request.redirects = RedirectRule::AnyHostNoDowngrade;  // public: no credentials to protect
  // The failure message names the relative path, not the full URL.
  return sendChecked(http, request, requestFailedOn(path));
}

void systemAPI::cliVersionCheck(const std::string& programName, std::ostream& out,
                                const std::string& currentVersion,
                                const PackageLookup& installedBy) const {
  const Response response = askService(*this, "api/v1/versions/ostrel-cli/",
                                       "could not determine the latest CLI version");
  versionResBody answer;
  try {
    answer = parseVersionResBody(response.body);
  } catch (const Error&) {
    throw Error("could not cast response to json");
  }
  parsedVersion latest;
  try {
    latest = parseVersionString(answer.LatestStable);
  } catch (const Error&) {
    throw Error("could not determine if this is the latest CLI version");
  }
  parsedVersion current;
  try {
    current = parseVersionString(currentVersion);
  } catch (const Error&) {
    throw Error("could not determine the current CLI version");
  }
  // An equal or older published version prints nothing. Only a strictly newer one goes on to the
  // advice.
  if (!isParsedVersionNewer(latest, current)) return;
  // `upgrade` refuses to replace a file that the package manager keeps.
  if (const auto package = installedBy ? installedBy() : std::nullopt) {
    // This branch is reached only when installedBy is set and names a package. The dpkg lookup
    // therefore runs only after a newer version was found.
    out << fmt::format(
        "A newer version of the CLI is available. Update the package '{}' through your package "
        "manager to upgrade from {} to {}\n",
        *package, current.String(), latest.String());
    return;
  }
  out << fmt::format(
      "A newer version of the CLI is available. Use the command '{} upgrade' to upgrade from "
      "{} to {}\n",
      programName, current.String(), latest.String());
}

std::string systemAPI::getLatestSDKVersion() const {
  return latestStableOf(*this, "api/v1/versions/ostrel/", "could not get latest SDK version");
}

std::string systemAPI::getLatestConnectorVersion() const {
  return latestStableOf(*this, "api/v1/versions/ostrel-connector/",
                        "could not get latest connector version");
}

std::string systemAPI::packageIndexURL() const { return baseURL + "api/v1/packages/"; }

bool updateCheckOptedOut(const std::optional<std::string>& value) {
  if (!value) return false;
  std::string text = *value;
  // Lowercasing first means "FALSE" and "False" also leave the check on. "no" or "1" turns it off.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !(text.empty() || text == "0" || text == "false");
}

systemAPI newSystemAPI(UpdateCheck check, std::ostream& out, HttpClient http,
                       const std::string& programName, const std::string& dpkgInfoFolder) {
  systemAPI api{build::systemServiceURL, std::move(http)};
  if (check == UpdateCheck::Run) {
    // The 5 s budget is set on this copy only, so the api that is returned keeps the unbounded
    // retry rule.
    systemAPI checker = api;
    checker.http.retry.budget = kUpdateCheckBudget;
    try {
      checker.cliVersionCheck(programName, out, build::version, [&dpkgInfoFolder] {
        return packageOfRunningExecutable(dpkgInfoFolder);
      });
    } catch (const Error& error) {
      // The check never fails the caller: its error is printed and construction goes on.
      out << fmt::format("Checking for CLI updates failed: {}.\n", error.what());
    }
  }
  return api;
}

std::string invokedProgramName() {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string first;
  // Only the first NUL-terminated argument is read. An unreadable file or an empty first argument
  // falls back to the fixed name.
  if (cmdline && std::getline(cmdline, first, '\0') && !first.empty()) return first;
  return "ostrel-cli";
}

}  // namespace ostrel::platform
