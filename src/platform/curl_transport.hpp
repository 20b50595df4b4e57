#pragma once
// The real transport: one libcurl easy handle per request and redirect, connections and TLS
// sessions shared by every request of the run (see curl_share.hpp).
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/transport.hpp"

namespace ostrel::platform {

// Where TLS peers are verified against: a bundle file and/or a folder of hashed certificates.
// Both empty means the system default of libcurl.
struct TrustStore {
  std::string caFile;
  std::string caPath;
};

// Reads the trust store from the environment through `getenv` (returns nullopt when unset):
// SSL_CERT_FILE (or, failing that, CURL_CA_BUNDLE) and SSL_CERT_DIR replace the system default.
TrustStore trustStoreFromEnvironment(
    const std::function<std::optional<std::string>(const std::string&)>& getenv);

// Settings shared by every request: HTTP/2 offered over TLS, at most 10 redirects as the
// request's RedirectRule allows, 120 s per attempt (or the request's limit), proxies from the
// environment, peers always verified, our user agent. A TLS verification failure is a
// TransportFailure of kind TlsVerification naming the trust store in use.
class CurlTransport : public Transport {
 public:
  // `maxBodyBytes` bounds the bytes of an answer kept in memory; a larger answer is a transport
  // failure instead of exhausting memory.
  explicit CurlTransport(std::size_t maxBodyBytes = kDefaultMaxBody);
  Response send(const Request& request) override;

  static constexpr std::size_t kDefaultMaxBody = std::size_t{256} << 20;  // 256 MiB

 private:
  struct Hop {
    Response response;
    std::string location;  // absolute; empty unless the answer redirects
  };
  // One request without following redirects; `named` is how failures name the request.
  Hop sendOneHop(const Request& request, std::chrono::steady_clock::time_point deadline,
                 const std::string& named) const;

  std::size_t maxBodyBytes_;
};

// The user agent sent with every request: "ostrel-cli/" and the build's version.
std::string userAgent();

}  // namespace ostrel::platform
