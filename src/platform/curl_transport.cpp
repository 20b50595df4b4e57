#include "platform/curl_transport.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "build_config.hpp"
#include "platform/curl_share.hpp"
#include "platform/name_lookup.hpp"
#include "platform/redirect.hpp"
#include "platform/text_checks.hpp"
#include "platform/transfer_watch.hpp"
#include "platform/url.hpp"
#include "sys/environment.hpp"

namespace ostrel::platform {

namespace {

constexpr int kMaxRedirects = 10;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct BodySink {
  std::string* body;
  std::size_t limit;
  bool overflow = false;
};

// "4 MiB" for whole mebibytes, else the number of bytes.
std::string sizeText(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

size_t writeBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t bytes = size * count;
  if (sink->body->size() + bytes > sink->limit) {
    sink->overflow = true;
    return 0;  // makes libcurl stop with a write error
  }
  sink->body->append(data, bytes);
  return bytes;
}

size_t readFile(char* buffer, size_t size, size_t count, void* user) {
  auto* file = static_cast<std::FILE*>(user);
  const size_t got = std::fread(buffer, 1, size * count, file);
  if (got == 0 && std::ferror(file)) return CURL_READFUNC_ABORT;
  return got;
}

// libcurl rewinds the file when it must send the body again on a new connection.
int seekFile(void* user, curl_off_t offset, int origin) {
  auto* file = static_cast<std::FILE*>(user);
  return fseeko(file, static_cast<off_t>(offset), origin) == 0 ? CURL_SEEKFUNC_OK
                                                               : CURL_SEEKFUNC_FAIL;
}

struct OpenedBody {
  std::unique_ptr<std::FILE, FileCloser> file;
  curl_off_t size = 0;
};

OpenedBody openBodyFile(const std::string& path) {
  OpenedBody opened;
  opened.file.reset(std::fopen(path.c_str(), "rb"));
  if (!opened.file) throw Error(fmt::format("open {}: {}", path, std::strerror(errno)));
  struct stat info {};
  if (fstat(fileno(opened.file.get()), &info) != 0) {
    throw Error(fmt::format("stat {}: {}", path, std::strerror(errno)));
  }
  if (S_ISDIR(info.st_mode)) throw Error(fmt::format("read {}: is a directory", path));
  opened.size = static_cast<curl_off_t>(info.st_size);
  return opened;
}

// libcurl reads only lower-case http_proxy for plain-HTTP URLs; the upper-case form is the
// common convention of other tools, so it is honoured here when the lower-case one is unset.
void applyPlainHttpProxy(CURL* handle, const std::string& url) {
  const sys::EnvironmentLookup environment = sys::processEnvironment();
  if (url.rfind("http://", 0) != 0 || environment("http_proxy")) return;
  if (auto upper = environment("HTTP_PROXY"); upper && !upper->empty()) {
    curl_easy_setopt(handle, CURLOPT_PROXY, upper->c_str());
  }
}

// The trust store of a request: only https needs one, and only then may a missing one fail.
TrustStore trustStoreFor(const Request& request) {
  if (!isHttpsURL(request.url)) return {};
  return findTrustStore(sys::processEnvironment(), pathKindOf,
                        build::caSearch ? CaSearch::On : CaSearch::Off);
}

void applyTrustStore(CURL* handle, const TrustStore& store) {
  if (store.caFile.empty() && store.caPath.empty()) return;
  // Either replaces the whole built-in default, file and folder alike.
  curl_easy_setopt(handle, CURLOPT_CAINFO, store.caFile.empty() ? nullptr : store.caFile.c_str());
  curl_easy_setopt(handle, CURLOPT_CAPATH, store.caPath.empty() ? nullptr : store.caPath.c_str());
}

// No total time limit when a stall limit alone bounds the attempt (AttemptMonitor judges it); a
// stall in connecting, name lookup included, counts as one too. The time limit bounds the lookup
// as well: libcurl looks names up on a thread of its own and stops waiting for it at the limit.
void applyLimits(CURL* handle, const Request& request,
                 std::optional<std::chrono::milliseconds> timeLimit) {
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                   timeLimit ? static_cast<long>(timeLimit->count()) : 0L);
  if (const auto& stall = request.stallLimit) {
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::chrono::milliseconds(stall->window).count()));
  }
}

void applyCommonOptions(CURL* handle, const Request& request, char* errorBuffer,
                        OpenedSockets* opened) {
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_SHARE, runShare());
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, openCloseOnExecSocket);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, opened);
  // libcurl silently sends a request again, on another connection, when a reused one turns out
  // dead before any answer: a request that must not reach the server twice, and a retry after a
  // failure, get a connection of their own, closed after the answer. So a host never has more
  // than one idle connection, and a request is sent silently a second time at most.
  if (request.connection == Connection::Fresh || request.resend == ResendAfterDelivery::Refused) {
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  }
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // A timed-out transfer must not then wait for a name lookup that never ends (a DNS server
  // that does not answer): the update check's budget and the per-attempt limit would not hold.
  // The lookup thread is left to end by itself.
  curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by CurlTransport::send, which applies the request's RedirectRule.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  const std::string agent = userAgent();
  curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.c_str());  // copied by libcurl
  applyPlainHttpProxy(handle, request.url);
}

void applyMethodAndBody(CURL* handle, const Request& request, OpenedBody* file) {
  if (file->file) {
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, readFile);
    curl_easy_setopt(handle, CURLOPT_READDATA, file->file.get());
    curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, seekFile);
    curl_easy_setopt(handle, CURLOPT_SEEKDATA, file->file.get());
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, file->size);
    if (request.method != "PUT") {
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  } else if (request.method == "GET" && request.body.empty()) {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    if (request.method != "POST") {
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  }
}

// Bytes in the send queue of the connection's socket that the next hop has not acknowledged; 0
// when that cannot be told (a connection this attempt did not open). Of the sockets the attempt
// opened, the connection's is the one bound to the local port libcurl reports.
int64_t unacknowledgedBytes(CURL* handle, const OpenedSockets& opened) {
  long localPort = 0;
  if (curl_easy_getinfo(handle, CURLINFO_LOCAL_PORT, &localPort) != CURLE_OK || localPort == 0) {
    return 0;
  }
  for (const curl_socket_t fd : opened.sockets) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    in_port_t port = 0;
    if (address.ss_family == AF_INET) port = reinterpret_cast<sockaddr_in*>(&address)->sin_port;
    if (address.ss_family == AF_INET6) port = reinterpret_cast<sockaddr_in6*>(&address)->sin6_port;
    int queued = 0;
    if (ntohs(port) == localPort && ::ioctl(fd, SIOCOUTQ, &queued) == 0) return queued;
  }
  return 0;
}

// Follows one attempt from libcurl's progress reports (frequent while data moves, about once a
// second while nothing does): reports the body file's progress to the request's callback, and
// ends the attempt by its stall limit (see TransferWatch).
class AttemptMonitor {
 public:
  AttemptMonitor(CURL* handle, const Request& request, int64_t bodyBytes)
      : handle_(handle),
        report_(request.bodyFile.empty() || !request.onUploadProgress ? nullptr
                                                                      : &request.onUploadProgress),
        bodyBytes_(bodyBytes) {
    if (request.stallLimit) watch_.emplace(*request.stallLimit, std::chrono::steady_clock::now());
    if (report_ == nullptr && !watch_) return;
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
  }
  AttemptMonitor(const AttemptMonitor&) = delete;
  AttemptMonitor& operator=(const AttemptMonitor&) = delete;

  // Where the attempt's opened sockets are kept (CURLOPT_OPENSOCKETDATA).
  OpenedSockets* sockets() { return &opened_; }
  // Why the monitor ended the attempt; Moving when it did not.
  TransferWatch::Verdict verdict() const { return verdict_; }
  // Whether body bytes were still on their way when the attempt was last seen.
  bool sending() const { return !watch_ || watch_->sending(); }
  // Reports the end of the attempt, `sent` bytes of the body out.
  void finish(curl_off_t sent) const {
    if (report_ != nullptr) (*report_)(UploadProgress{sent, bodyBytes_, true});
  }

 private:
  static int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t,
                        curl_off_t handedOver) {
    return static_cast<AttemptMonitor*>(user)->observe(received, handedOver) ? 0 : 1;
  }

  bool observe(curl_off_t received, curl_off_t handedOver) {
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    TransferSample sample;
    sample.at = std::chrono::steady_clock::now();
    sample.bodyBytes = bodyBytes_;
    sample.handedOver = handedOver;
    sample.unacknowledged = unacknowledgedBytes(handle_, opened_);
    sample.received = received;
    sample.answerBegun = status != 0;
    if (report_ != nullptr) {
      (*report_)(UploadProgress{TransferWatch::bodyBytesOut(sample), bodyBytes_, false});
    }
    if (watch_) verdict_ = watch_->judge(sample);
    return verdict_ == TransferWatch::Verdict::Moving;
  }

  CURL* handle_;
  const UploadProgressCallback* report_;
  int64_t bodyBytes_;
  std::optional<TransferWatch> watch_;
  OpenedSockets opened_;
  TransferWatch::Verdict verdict_ = TransferWatch::Verdict::Moving;
};

// The request as named in error texts: without its query, which may carry signed tokens.
std::string describe(const Request& request) {
  return request.method + " " + withoutQuery(request.url);
}

// Failures of verifying the peer: a wrong trust store or certificate does not heal by retrying.
bool isTlsVerificationFailure(CURLcode code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
         code == CURLE_SSL_ISSUER_ERROR;
}

std::unique_ptr<curl_slist, SlistDeleter> headerList(const Request& request) {
  for (const auto& [name, value] : request.headers) {
    if (holdsByteForbiddenInHeader(name) || holdsByteForbiddenInHeader(value)) {
      throw RequestRefused(
          fmt::format("refused to send the header '{}': it holds a control character",
                      holdsByteForbiddenInHeader(name) ? std::string("(name)") : name));
    }
  }
  curl_slist* list = nullptr;
  auto append = [&list](const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) {
      curl_slist_free_all(list);
      throw Error("could not build the request headers");
    }
    list = next;
  };
  for (const auto& [name, value] : request.headers) append(name + ": " + value);
  append("Expect:");  // no 100-continue round trip before a body
  return std::unique_ptr<curl_slist, SlistDeleter>(list);
}

// Whether the request had gone out whole when the transfer failed: an answer had begun, or the
// request head and every one of the `bodySize` body bytes were handed to the connection.
TransportFailure::Delivery deliveryOf(CURL* handle, curl_off_t bodySize) {
  long status = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0) {
    return TransportFailure::Delivery::Sent;
  }
  long headBytes = 0;
  curl_off_t bodyBytes = 0;
  curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &headBytes);
  curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &bodyBytes);
  return headBytes > 0 && bodyBytes >= bodySize ? TransportFailure::Delivery::Sent
                                                : TransportFailure::Delivery::NotSent;
}

// The host whose name could not be looked up, when that ended the attempt: libcurl's failed
// lookup (of the host or of the proxy), or the time limit reached while the lookup still ran
// (nothing timed yet, not even the lookup's end).
std::optional<std::string> unresolvedHost(CURL* handle, CURLcode code, const std::string& cause,
                                          const std::string& url) {
  if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY) {
    if (auto named = hostOfLookupFailure(cause)) return named;
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    curl_off_t lookedUp = 0;
    curl_off_t connected = 0;
    curl_off_t started = 0;
    curl_easy_getinfo(handle, CURLINFO_NAMELOOKUP_TIME_T, &lookedUp);
    curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &started);
    if (lookedUp != 0 || connected != 0 || started != 0) return std::nullopt;
  } else {
    return std::nullopt;
  }
  const std::string host = lookedUpHost(url, sys::processEnvironment());
  return host.empty() ? std::nullopt : std::optional<std::string>(host);
}

}  // namespace

std::string userAgent() {
  const std::string version = build::version;
  return "ostrel-cli/" + (version.empty() ? std::string("unreleased") : version);
}

Response CurlTransport::send(const Request& request) {
  Deadline deadline;
  if (request.timeLimit || !request.stallLimit) {
    deadline = std::chrono::steady_clock::now() + request.timeLimit.value_or(kAttemptTimeLimit);
  }
  Request current = request;
  for (int redirects = 0;; ++redirects) {
    Hop hop = sendOneHop(current, deadline, describe(request));
    if (!isFollowedRedirect(hop.response.status) || hop.location.empty()) return hop.response;
    if (redirects == kMaxRedirects) {
      throw TransportFailure(describe(request),
                             fmt::format("more than {} redirects", kMaxRedirects),
                             TransportFailure::Kind::Network);
    }
    if (auto refusal = redirectRefusal(request.redirects, current.url, hop.location)) {
      throw RequestRefused(*refusal);
    }
    current = redirectedRequest(current, hop.response.status, hop.location);
  }
}

CurlTransport::Hop CurlTransport::sendOneHop(const Request& request, Deadline deadline,
                                             const std::string& named) const {
  OpenedBody file;
  if (!request.bodyFile.empty()) file = openBodyFile(request.bodyFile);
  std::optional<std::chrono::milliseconds> left;
  if (deadline) {
    left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline -
                                                                 std::chrono::steady_clock::now());
    if (left->count() <= 0) {
      throw TransportFailure(named, "time limit reached", TransportFailure::Kind::Network);
    }
  }
  const TrustStore trust = trustStoreFor(request);
  runShare();  // initialises libcurl before the first handle
  EasyHandle handle = takeEasyHandle();
  if (!handle) {
    throw TransportFailure(named, "cannot create HTTP client", TransportFailure::Kind::Network);
  }

  const curl_off_t bodySize =
      request.bodyFile.empty() ? static_cast<curl_off_t>(request.body.size()) : file.size;
  AttemptMonitor monitor(handle.get(), request, bodySize);
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  applyCommonOptions(handle.get(), request, errorBuffer, monitor.sockets());
  applyLimits(handle.get(), request, left);
  applyTrustStore(handle.get(), trust);
  applyMethodAndBody(handle.get(), request, &file);
  auto headers = headerList(request);
  curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());

  Hop hop;
  BodySink sink{&hop.response.body, request.maxAnswerBytes};
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(handle.get(), CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(request.maxAnswerBytes));

  const CURLcode code = curl_easy_perform(handle.get());
  curl_off_t uploaded = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_SIZE_UPLOAD_T, &uploaded);
  monitor.finish(uploaded);
  if (code != CURLE_OK) {
    const std::string cause = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
    const auto delivery = deliveryOf(handle.get(), bodySize);
    if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED) {
      throw TransportFailure(named,
                             "answer too large: more than " + sizeText(request.maxAnswerBytes),
                             TransportFailure::Kind::TooLarge, delivery);
    }
    if (isTlsVerificationFailure(code)) {
      const std::string origin = trust.origin.empty() ? "system trust store" : trust.origin;
      throw TransportFailure(named, "TLS: " + cause + "; " + origin,
                             TransportFailure::Kind::TlsVerification);
    }
    if (auto host = unresolvedHost(handle.get(), code, cause, request.url)) {
      throw TransportFailure(named, couldNotResolve(*host), TransportFailure::Kind::NameLookup);
    }
    if (const auto& stall = request.stallLimit) {
      const std::string stalled =
          fmt::format("the transfer stalled: less than {} bytes per second for {} seconds",
                      stall->bytesPerSecond, stall->window.count());
      if (monitor.verdict() == TransferWatch::Verdict::NoAnswer) {
        throw TransportFailure(
            named,
            fmt::format("no answer within {} seconds after the whole body was sent",
                        stall->answerWait.count()),
            TransportFailure::Kind::Network, TransportFailure::Delivery::Sent);
      }
      // Judged while bytes were still on their way out, a stall means the body never got
      // through whole, whatever the connection had taken.
      if (monitor.verdict() == TransferWatch::Verdict::Stalled) {
        throw TransportFailure(named, stalled, TransportFailure::Kind::Stalled,
                               monitor.sending() ? TransportFailure::Delivery::NotSent : delivery);
      }
      // Before the time limit, only the connect limit can have ended the transfer.
      if (code == CURLE_OPERATION_TIMEDOUT &&
          (!deadline || std::chrono::steady_clock::now() < *deadline)) {
        throw TransportFailure(named, stalled, TransportFailure::Kind::Stalled, delivery);
      }
    }
    throw TransportFailure(named, cause, TransportFailure::Kind::Network, delivery);
  }
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &hop.response.status);
  char* location = nullptr;
  if (curl_easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
    hop.location = location;
  }
  return hop;
}

}  // namespace ostrel::platform
