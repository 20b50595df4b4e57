#pragma once
// What every libcurl request of one run shares: the library's set-up, open connections, TLS
// sessions and DNS answers. Nothing here runs before the run's first request.
#include <curl/curl.h>

namespace ostrel::platform {

// Initialises libcurl once per process; throws Error when that fails.
void initialiseCurlOnce();

// The share that keeps connections, TLS sessions and DNS answers for every request of this run
// (created on first use, kept until the process ends), or nullptr when the environment variable
// OSTREL_HTTP_REUSE is "0": then every request opens and closes its own connection.
CURLSH* runShare();

// A socket callback for CURLOPT_OPENSOCKETFUNCTION: sockets closed on exec, so that a kept-open
// connection never leaks into a child process (pip, the app, docker).
curl_socket_t openCloseOnExecSocket(void* user, curlsocktype purpose, curl_sockaddr* address);

}  // namespace ostrel::platform
