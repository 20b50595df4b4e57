#pragma once
// The real transport: one libcurl easy handle per request and redirect, connections and TLS
// sessions shared by every request of the run (see curl_share.hpp).
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/transport.hpp"
#include "platform/trust_store.hpp"

namespace ostrel::platform {

// Settings shared by every request: HTTP/2 offered over TLS, at most 10 redirects as the
// request's RedirectRule allows, 120 s per attempt (or the request's time and stall limits),
// at most the request's maxAnswerBytes kept, proxies from the environment, peers always verified
// against the trust store of findTrustStore (searched in builds configured for it), our user
// agent. A TLS verification failure is a TransportFailure of kind TlsVerification naming the
// trust store in use; an answer that is too large one of kind TooLarge; a transfer below the
// stall limit one of kind Stalled (judged by TransferWatch: bytes in the socket's send queue
// count as not yet sent), an answer that does not begin within the stall limit's answerWait one
// of kind Network that was Sent; a host or proxy name not looked up (failed, or still being
// looked up at the time limit) one of kind NameLookup, "could not resolve <host>". Throws
// NoTrustStore before an https request when the search finds no trust store or the environment
// names one that is neither a file nor a folder.
class CurlTransport : public Transport {
 public:
  Response send(const Request& request) override;

 private:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;
  struct Hop {
    Response response;
    std::string location;  // absolute; empty unless the answer redirects
  };
  // One request without following redirects, ending by `deadline` when set; `named` is how
  // failures name the request.
  Hop sendOneHop(const Request& request, Deadline deadline, const std::string& named) const;
};

// The user agent sent with every request: "ostrel-cli/" and the build's version.
std::string userAgent();

}  // namespace ostrel::platform
