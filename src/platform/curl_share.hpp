#pragma once
// What every libcurl request of one run shares: the library's set-up, open connections, TLS
// sessions and DNS answers. Nothing here runs before the run's first request.
#include <curl/curl.h>

#include <memory>
#include <vector>

namespace ostrel::platform {

// Initialises libcurl once per process; throws Error when that fails.
void initialiseCurlOnce();

// The share that keeps connections, TLS sessions and DNS answers for every request of this run
// (created on first use, kept until the process ends), or nullptr when the environment variable
// OSTREL_HTTP_REUSE is "0": then every request opens and closes its own connection.
CURLSH* runShare();

// Gives a handle of takeEasyHandle back: kept as the run's spare, options reset, or cleaned up.
struct EasyHandleReturn {
  void operator()(CURL* handle) const;
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleReturn>;

// A handle with libcurl's default options for one transfer; empty when libcurl cannot make one.
// With reuse on, it is the run's spare handle whenever no other transfer holds it: libcurl keeps
// the CA store it parsed from CURLOPT_CAINFO with the handle (when no CA folder is set), so later
// connections of the run skip parsing the bundle again. With reuse off, always a new handle.
EasyHandle takeEasyHandle();

// The sockets one transfer opened, in order (CURLOPT_OPENSOCKETDATA of openCloseOnExecSocket).
// Some may be closed by now, and their numbers reused: they are told apart by their address.
struct OpenedSockets {
  std::vector<curl_socket_t> sockets;
};

// A socket callback for CURLOPT_OPENSOCKETFUNCTION: sockets closed on exec, so that a kept-open
// connection never leaks into a child process (pip, the app, docker); each one is added to
// `user`, an OpenedSockets, when that is not null.
curl_socket_t openCloseOnExecSocket(void* user, curlsocktype purpose, curl_sockaddr* address);

}  // namespace ostrel::platform
