/*
 * Parses a URL with libcurl's URL API and returns its scheme and host in lower case and its port,
 * with the scheme's default port filled in. The CURLU handle and each text libcurl hands out are
 * owned by unique_ptrs with deleters, so they are freed on every return path, including the early
 * one when parsing fails.
 */
#include "platform/curl_url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace ostrel::platform {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A part libcurl cannot give reads as an empty text instead of failing the whole parse. The
// std::string is built from libcurl's buffer before the deleter frees it.
std::string part(CURLU* url, CURLUPart which, unsigned flags) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, flags) != CURLUE_OK) return {};
  std::unique_ptr<char, TextDeleter> text(raw);
  return text.get();
}

}  // namespace

std::optional<CurlUrlParts> curlUrlParts(const std::string& text, unsigned flags) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) {
    return std::nullopt;
  }
  return CurlUrlParts{lowerCase(part(url.get(), CURLUPART_SCHEME, 0)),
                      lowerCase(part(url.get(), CURLUPART_HOST, 0)),
                      part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

}  // namespace ostrel::platform
