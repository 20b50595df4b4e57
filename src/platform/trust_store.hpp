#pragma once
// What TLS peers are verified against: the environment's choice, else, in builds that search
// for it, the bundle or folder a Linux distribution keeps at one of the well-known places.
#include <functional>
#include <string>
#include <vector>

#include "platform/transport.hpp"
#include "sys/environment.hpp"

namespace ostrel::platform {

// A bundle file and/or a folder of hashed certificates; both empty means libcurl's default.
struct TrustStore {
  std::string caFile;
  std::string caPath;
  // How error texts name it: "SSL_CERT_FILE=/x", "/etc/ssl/cert.pem", "system trust store", ...
  std::string origin;
  // The variables that named them, when the environment did ("SSL_CERT_FILE", ...).
  std::string caFileVariable;
  std::string caPathVariable;
};

// SSL_CERT_FILE (or, failing that, CURL_CA_BUNDLE) and SSL_CERT_DIR read through `getenv`;
// each one set and not empty replaces the default. Both fields empty when none is set.
TrustStore trustStoreFromEnvironment(const sys::EnvironmentLookup& getenv);

// What a path names on this machine. Other is a pipe, device or socket: opening one may block
// for ever (a FIFO nobody writes to) or never end reading (/dev/zero).
enum class PathKind { Missing, File, Folder, Other };

// The real check: what `path` names, links followed, without opening it; Missing when it cannot
// be read.
PathKind pathKindOf(const std::string& path);

// Whether the well-known places are searched when the environment names no trust store. Only a
// build that runs on many distributions needs it: its TLS library knows one place only.
enum class CaSearch { Off, On };

// The well-known bundle files and folders of Linux distributions, in the order they are tried.
const std::vector<std::string>& wellKnownBundles();
const std::vector<std::string>& wellKnownFolders();

// No trust store was found, or the environment names one that cannot be one: what() names
// everything tried, or the variable and its path.
class NoTrustStore : public RequestRefused {
 public:
  using RequestRefused::RequestRefused;
};

// The trust store of a request: the environment's when it names one (trustStoreFromEnvironment),
// refused with NoTrustStore when `kindOf` reports a path it names as Other (a missing one is kept:
// the TLS failure names it); else with CaSearch::On the first bundle of wellKnownBundles() that
// `kindOf` reports as a file, then the first folder of wellKnownFolders() it reports as a folder;
// else (CaSearch::Off) the default, named "system trust store". Throws NoTrustStore when the search
// finds nothing.
TrustStore findTrustStore(const sys::EnvironmentLookup& getenv,
                          const std::function<PathKind(const std::string&)>& kindOf,
                          CaSearch search);

}  // namespace ostrel::platform
