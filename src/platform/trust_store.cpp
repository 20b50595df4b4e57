/*
 * Decides which certificates TLS peers are checked against. trustStoreFromEnvironment reads the
 * variables. findTrustStore then does one of three things: it keeps that choice after refusing
 * paths that name a pipe, device or socket; it falls back to libcurl's default; or it walks the
 * well-known bundle files and then folders through an injected `kindOf` check, of which pathKindOf
 * is the real one. A store found by the search carries its own path as origin and names no
 * variable.
 */
#include "platform/trust_store.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace ostrel::platform {

namespace {

std::string valueOf(const sys::EnvironmentLookup& getenv, const char* name) {
  // An unset variable and one set to the empty text both give "", so each counts as not set.
  return getenv(name).value_or("");
}

// The TLS library opens and reads what the environment names, on the requesting thread and
// outside any time limit: a FIFO would hold every request (the update check too) for ever.
void refuseWhatIsNoStore(const std::string& variable, const std::string& path,
                         const std::function<PathKind(const std::string&)>& kindOf) {
  // An empty path means its variable was unset. Missing is let through so that the TLS failure
  // names it, and only Other is refused.
  if (path.empty() || kindOf(path) != PathKind::Other) return;
  throw NoTrustStore(fmt::format(
      "cannot use {}={}: it is neither a regular file nor a folder (a pipe, device or socket); "
      "set {} to a {} of trusted certificates",
      variable, path, variable, variable == "SSL_CERT_DIR" ? "folder" : "file"));
}

}  // namespace

TrustStore trustStoreFromEnvironment(const sys::EnvironmentLookup& getenv) {
  TrustStore store;
  std::string fileVariable = "SSL_CERT_FILE";
  store.caFile = valueOf(getenv, "SSL_CERT_FILE");
  // SSL_CERT_FILE wins. CURL_CA_BUNDLE is read only when it is unset or empty, and then it is the
  // variable named in the origin.
  if (store.caFile.empty()) {
    fileVariable = "CURL_CA_BUNDLE";
    store.caFile = valueOf(getenv, "CURL_CA_BUNDLE");
  }
  store.caPath = valueOf(getenv, "SSL_CERT_DIR");
  if (!store.caFile.empty()) {
    store.caFileVariable = fileVariable;
    store.origin = fileVariable + "=" + store.caFile;
  }
  if (!store.caPath.empty()) store.caPathVariable = "SSL_CERT_DIR";
  if (!store.caPath.empty()) {
    // With both set the origin reads "SSL_CERT_FILE=/a, SSL_CERT_DIR=/b"; with only the folder
    // set, just "SSL_CERT_DIR=/b".
    store.origin += (store.origin.empty() ? "" : ", ") + ("SSL_CERT_DIR=" + store.caPath);
  }
  return store;
}

PathKind pathKindOf(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links; a path that exists but that the real user cannot read counts as
  // Missing, like an absent one.
  if (::stat(path.c_str(), &info) != 0 || ::access(path.c_str(), R_OK) != 0) {
    return PathKind::Missing;
  }
  if (S_ISREG(info.st_mode)) return PathKind::File;
  if (S_ISDIR(info.st_mode)) return PathKind::Folder;
  return PathKind::Other;
}

const std::vector<std::string>& wellKnownBundles() {
  // Built once on the first call. The order is the search order of findTrustStore, so an earlier
  // bundle wins when several exist.
  static const std::vector<std::string> bundles = {
      "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo
      "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL
      "/etc/ssl/ca-bundle.pem",                             // openSUSE
      "/etc/pki/tls/cacert.pem",                            // OpenELEC
      "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // CentOS, RHEL 7
      "/etc/ssl/cert.pem",                                  // Alpine
  };
  return bundles;
}

const std::vector<std::string>& wellKnownFolders() {
  static const std::vector<std::string> folders = {
      "/etc/ssl/certs",      // SLES
      "/etc/pki/tls/certs",  // Fedora, RHEL
  };
  return folders;
}

TrustStore findTrustStore(const sys::EnvironmentLookup& getenv,
                          const std::function<PathKind(const std::string&)>& kindOf,
                          CaSearch search) {
  TrustStore store = trustStoreFromEnvironment(getenv);
  // A non-empty origin means the environment named a file or folder; it is used as is, even when
  // missing, and no search is made.
  if (!store.origin.empty()) {
    refuseWhatIsNoStore(store.caFileVariable, store.caFile, kindOf);
    refuseWhatIsNoStore(store.caPathVariable, store.caPath, kindOf);
    return store;
  }
  if (search == CaSearch::Off) {
    // Both paths stay empty, which leaves libcurl's own default in force.
    store.origin = "system trust store";
    return store;
  }
  for (const std::string& bundle : wellKnownBundles()) {
    // Fields in order are caFile, caPath, origin: the path serves as its own origin and no
    // variable is named.
    if (kindOf(bundle) == PathKind::File) return TrustStore{bundle, "", bundle, "", ""};
  }
  for (const std::string& folder : wellKnownFolders()) {
    if (kindOf(folder) == PathKind::Folder) return TrustStore{"", folder, folder, "", ""};
  }
  // The error lists every bundle and then every folder, in the order they were tried.
  std::vector<std::string> tried = wellKnownBundles();
  tried.insert(tried.end(), wellKnownFolders().begin(), wellKnownFolders().end());
  throw NoTrustStore(fmt::format(
      "no trusted certificates found: SSL_CERT_FILE, CURL_CA_BUNDLE and SSL_CERT_DIR are not set, "
      "and none of {} exists; set SSL_CERT_FILE to a file of trusted certificates",
      fmt::join(tried, ", ")));
}

}  // namespace ostrel::platform
