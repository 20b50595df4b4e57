#include "platform/curl_share.hpp"

#include <sys/socket.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "error.hpp"

namespace ostrel::platform {

namespace {

// One lock per kind of shared data, as libcurl asks for.
std::array<std::mutex, CURL_LOCK_DATA_LAST>& shareLocks() {
  static std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  return locks;
}

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
  shareLocks().at(static_cast<size_t>(data)).lock();
}

void unlockShare(CURL*, curl_lock_data data, void*) {
  shareLocks().at(static_cast<size_t>(data)).unlock();
}

bool reuseSwitchedOff() {
  const char* value = std::getenv("OSTREL_HTTP_REUSE");
  return value != nullptr && std::strcmp(value, "0") == 0;
}

CURLSH* makeShare() {
  if (reuseSwitchedOff()) return nullptr;
  CURLSH* share = curl_share_init();
  if (share == nullptr) throw Error("could not initialise the HTTP client");
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lockShare);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShare);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  return share;
}

}  // namespace

void initialiseCurlOnce() {
  // curl_global_init costs start-up time, so it runs once, on the first request only.
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw Error("could not initialise the HTTP client");
    }
  });
}

CURLSH* runShare() {
  initialiseCurlOnce();
  // Deliberately never cleaned up: the connections stay usable until the process ends.
  static CURLSH* const share = makeShare();
  return share;
}

namespace {

struct Spare {
  std::mutex lock;
  CURL* handle = nullptr;
};

Spare& spare() {
  static Spare kept;  // never cleaned up, like the share its handle points to
  return kept;
}

}  // namespace

EasyHandle takeEasyHandle() {
  if (runShare() != nullptr) {
    std::lock_guard<std::mutex> guard(spare().lock);
    if (CURL* kept = std::exchange(spare().handle, nullptr)) return EasyHandle(kept);
  }
  return EasyHandle(curl_easy_init());
}

void EasyHandleReturn::operator()(CURL* handle) const {
  if (runShare() != nullptr) {
    // Reset at once: the options point into the finished transfer's buffers.
    curl_easy_reset(handle);
    std::lock_guard<std::mutex> guard(spare().lock);
    if (spare().handle == nullptr) {
      spare().handle = handle;
      return;
    }
  }
  curl_easy_cleanup(handle);
}

curl_socket_t openCloseOnExecSocket(void* user, curlsocktype, curl_sockaddr* address) {
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  // Called on the transfer's own thread (name lookups alone run elsewhere).
  if (user != nullptr) {
    try {
      static_cast<OpenedSockets*>(user)->sockets.push_back(fd);
    } catch (const std::bad_alloc&) {
      // Not kept, the socket is still good: its send queue is only not looked at.
    }
  }
  return fd;
}

}  // namespace ostrel::platform
