/*
 * Tests how the trusted-certificate location is chosen: environment variables first, then, with
 * CaSearch::On, a fixed list of bundle files followed by folders. The environment and the file
 * system are both passed in as functions, so every case runs against an invented machine. Only the
 * pathKindOf test touches the real disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "platform/trust_store.hpp"
#include "test_support.hpp"

namespace ostrel::platform {
namespace {

using ostrel::testing::errorOf;

// The lambda holds its own copy of the map, and a name missing from it gives nullopt, which lets
// cases tell an unset variable from one set to empty.
sys::EnvironmentLookup environment(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// A machine holding only `files`, `folders` and `others` (pipes, devices, sockets).
std::function<PathKind(const std::string&)> machine(std::set<std::string> files,
                                                    std::set<std::string> folders = {},
                                                    std::set<std::string> others = {}) {
  // The sets are checked in the order files, folders, others, so a path in several sets takes the
  // first kind; a path in none is Missing.
  return [files, folders, others](const std::string& path) {
    if (files.count(path) != 0) return PathKind::File;
    if (folders.count(path) != 0) return PathKind::Folder;
    if (others.count(path) != 0) return PathKind::Other;
    return PathKind::Missing;
  };
}

TEST(TrustStore, EnvironmentReplacesTheSystemDefault) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string file;
    std::string path;
    std::string origin;
  };
  // SSL_CERT_FILE and SSL_CERT_DIR combine, and the origin joins the ones used with a comma.
  // CURL_CA_BUNDLE fills the file only when SSL_CERT_FILE is unset or empty, as the last row
  // shows.
  const Case cases[] = {
      {{}, "", "", ""},
      {{{"SSL_CERT_FILE", "/ca.pem"}}, "/ca.pem", "", "SSL_CERT_FILE=/ca.pem"},
      {{{"SSL_CERT_DIR", "/certs"}}, "", "/certs", "SSL_CERT_DIR=/certs"},
      {{{"SSL_CERT_FILE", "/ca.pem"}, {"SSL_CERT_DIR", "/certs"}},
       "/ca.pem",
       "/certs",
       "SSL_CERT_FILE=/ca.pem, SSL_CERT_DIR=/certs"},
      {{{"CURL_CA_BUNDLE", "/bundle.pem"}}, "/bundle.pem", "", "CURL_CA_BUNDLE=/bundle.pem"},
      {{{"SSL_CERT_FILE", "/ca.pem"}, {"CURL_CA_BUNDLE", "/bundle.pem"}},
       "/ca.pem",
       "",
       "SSL_CERT_FILE=/ca.pem"},
      {{{"SSL_CERT_FILE", ""}, {"CURL_CA_BUNDLE", "/bundle.pem"}},
       "/bundle.pem",
       "",
       "CURL_CA_BUNDLE=/bundle.pem"},
  };
  for (const auto& c : cases) {
    const TrustStore store = trustStoreFromEnvironment(environment(c.env));
    EXPECT_EQ(store.caFile, c.file);
    EXPECT_EQ(store.caPath, c.path);
    EXPECT_EQ(store.origin, c.origin);
  }
}

TEST(FindTrustStore, TheEnvironmentWinsInEitherBuild) {
  for (CaSearch search : {CaSearch::Off, CaSearch::On}) {
    // Used as named, even where nothing exists: the TLS failure then names it.
    const TrustStore store =
        findTrustStore(environment({{"SSL_CERT_FILE", "/mine.pem"}}), machine({}), search);
    EXPECT_EQ(store.caFile, "/mine.pem");
    EXPECT_EQ(store.caPath, "");
    // The folder variable alone is taken although /etc/ssl/cert.pem exists, so no search takes
    // place here.
    const TrustStore folder = findTrustStore(environment({{"SSL_CERT_DIR", "/my-certs"}}),
                                             machine({"/etc/ssl/cert.pem"}), search);
    EXPECT_EQ(folder.caFile, "");
    EXPECT_EQ(folder.caPath, "/my-certs");
  }
}

// The TLS library would open a FIFO and wait for a writer for ever, or read a device endlessly.
TEST(FindTrustStore, APipeDeviceOrSocketNamedByTheEnvironmentIsRefused) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string error;
  };
  // The message quotes the variable and its value and asks for a file or a folder, to match that
  // variable. In the last row a usable SSL_CERT_FILE does not save the lookup from the pipe named
  // in SSL_CERT_DIR.
  const Case cases[] = {
      {{{"SSL_CERT_FILE", "/tmp/fifo"}},
       "cannot use SSL_CERT_FILE=/tmp/fifo: it is neither a regular file nor a folder (a pipe, "
       "device or socket); set SSL_CERT_FILE to a file of trusted certificates"},
      {{{"CURL_CA_BUNDLE", "/dev/zero"}},
       "cannot use CURL_CA_BUNDLE=/dev/zero: it is neither a regular file nor a folder (a pipe, "
       "device or socket); set CURL_CA_BUNDLE to a file of trusted certificates"},
      {{{"SSL_CERT_FILE", "/ca.pem"}, {"SSL_CERT_DIR", "/tmp/fifo"}},
       "cannot use SSL_CERT_DIR=/tmp/fifo: it is neither a regular file nor a folder (a pipe, "
       "device or socket); set SSL_CERT_DIR to a folder of trusted certificates"},
  };
  const auto kinds = machine({"/ca.pem"}, {}, {"/tmp/fifo", "/dev/zero"});
  for (const auto& c : cases) {
    for (CaSearch search : {CaSearch::Off, CaSearch::On}) {
      // Both search modes refuse alike: the message is compared as text, then the same call is
      // checked to throw NoTrustStore.
      EXPECT_EQ(errorOf([&] { findTrustStore(environment(c.env), kinds, search); }), c.error);
      EXPECT_THROW(findTrustStore(environment(c.env), kinds, search), NoTrustStore);
    }
  }
}

// With the search off and no variable set, both fields stay empty, and only the origin records
// that the system store applies.
TEST(FindTrustStore, WithoutTheSearchTheDefaultStays) {
  const TrustStore store = findTrustStore(environment({}), machine({}), CaSearch::Off);
  EXPECT_EQ(store.caFile, "");
  EXPECT_EQ(store.caPath, "");
  EXPECT_EQ(store.origin, "system trust store");
}

TEST(FindTrustStore, TheSearchTakesTheFirstBundleThenTheFirstFolder) {
  struct Case {
    const char* system;
    std::set<std::string> files;
    std::set<std::string> folders;
    std::string file;
    std::string path;
  };
  // In the last row /etc/ssl/certs is a file and /etc/ssl/cert.pem a folder, so neither is taken
  // and the search ends at /etc/pki/tls/certs.
  const Case cases[] = {
      {"Debian",
       {"/etc/ssl/certs/ca-certificates.crt"},
       {"/etc/ssl/certs"},
       "/etc/ssl/certs/ca-certificates.crt",
       ""},
      {"Fedora",
       {"/etc/pki/tls/certs/ca-bundle.crt", "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
       {"/etc/pki/tls/certs"},
       "/etc/pki/tls/certs/ca-bundle.crt",
       ""},
      {"openSUSE", {"/etc/ssl/ca-bundle.pem"}, {"/etc/ssl/certs"}, "/etc/ssl/ca-bundle.pem", ""},
      {"Alpine", {"/etc/ssl/cert.pem"}, {}, "/etc/ssl/cert.pem", ""},
      {"a folder only", {}, {"/etc/pki/tls/certs"}, "", "/etc/pki/tls/certs"},
      // A folder where a bundle is expected is no bundle, and the other way round.
      {"wrong kinds",
       {"/etc/ssl/certs"},
       {"/etc/ssl/cert.pem", "/etc/pki/tls/certs"},
       "",
       "/etc/pki/tls/certs"},
  };
  for (const auto& c : cases) {
    // SSL_CERT_FILE set to empty counts as unset, so each case reaches the search. Where two
    // candidate bundles exist, the one earlier in the list wins.
    const TrustStore store = findTrustStore(environment({{"SSL_CERT_FILE", ""}}),
                                            machine(c.files, c.folders), CaSearch::On);
    EXPECT_EQ(store.caFile, c.file) << c.system;
    EXPECT_EQ(store.caPath, c.path) << c.system;
    // The origin of a searched store is the chosen path itself, not a variable.
    EXPECT_EQ(store.origin, c.file.empty() ? c.path : c.file) << c.system;
  }
}

TEST(FindTrustStore, NothingFoundNamesEverythingTried) {
  const std::string error =
      errorOf([] { findTrustStore(environment({}), machine({}), CaSearch::On); });
  // The candidates appear in search order, bundles before folders.
  EXPECT_EQ(error,
            "no trusted certificates found: SSL_CERT_FILE, CURL_CA_BUNDLE and SSL_CERT_DIR are "
            "not set, and none of /etc/ssl/certs/ca-certificates.crt, "
            "/etc/pki/tls/certs/ca-bundle.crt, /etc/ssl/ca-bundle.pem, /etc/pki/tls/cacert.pem, "
            "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem, /etc/ssl/cert.pem, "
            "/etc/ssl/certs, /etc/pki/tls/certs exists; set SSL_CERT_FILE to a file of trusted "
            "certificates");
  // This failure is checked as RequestRefused, unlike the NoTrustStore of a refused path.
  EXPECT_THROW(findTrustStore(environment({}), machine({}), CaSearch::On), RequestRefused);
}

TEST(PathKindOf, TellsFilesFoldersAndWhatCannotBeRead) {
  ostrel::testing::TempFolder folder;
  const std::string file = folder.write("bundle.pem", "x");
  const std::string fifo = folder.str() + "/fifo";
  // ASSERT ends the test if the FIFO cannot be made, since the later check needs it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(pathKindOf(file), PathKind::File);
  EXPECT_EQ(pathKindOf(folder.str()), PathKind::Folder);
  EXPECT_EQ(pathKindOf(folder.str() + "/missing.pem"), PathKind::Missing);
  // Told without opening it: opening a FIFO nobody writes to would not return.
  EXPECT_EQ(pathKindOf(fifo), PathKind::Other);
  // /dev/null, a character device, is Other as well.
  EXPECT_EQ(pathKindOf("/dev/null"), PathKind::Other);
}

}  // namespace
}  // namespace ostrel::platform
