// Every JSON answer record of the platform and of the system service: decode; encode what was
// decoded (every field, documented keys); decode that again: the same record. The first byte
// picks the decoder, the rest is the answer body.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "error.hpp"
#include "fuzz_support.hpp"
#include "platform/records.hpp"
#include "platform/system_api.hpp"

namespace platform = ostrel::platform;
using platform::json::OrderedJson;

namespace {

// The client's own encoders of the records it decodes.
OrderedJson encodeApp(const platform::App& value) { return platform::encode(value); }

OrderedJson encodeAppVersion(const platform::AppVersion& value) { return platform::encode(value); }

template <typename Record, typename Encode>
OrderedJson encodePage(const Record& page, Encode encodeItem) {
  OrderedJson results = OrderedJson::array();
  for (const auto& item : page.results) results.push_back(encodeItem(item));
  return OrderedJson{{"count", page.count}, {"results", results}};
}

// Decodes `body` and encodes the record; nullopt when the body is refused.
using Codec = std::function<OrderedJson(const std::string& body)>;

const Codec kCodecs[] = {
    [](const std::string& body) {
      return encodePage(platform::parseAppsResponse(body), encodeApp);
    },
    [](const std::string& body) {
      return encodePage(platform::parseAppVersionsResponse(body), encodeAppVersion);
    },
    [](const std::string& body) { return encodeAppVersion(platform::parseAppVersion(body)); },
    [](const std::string& body) {
      const platform::publishResponse answer = platform::parsePublishResponse(body);
      return OrderedJson{{"app_version", encodeAppVersion(answer.appVersion)},
                         {"upload_url", answer.uploadURL}};
    },
    [](const std::string& body) {
      OrderedJson details = OrderedJson::array();
      for (const auto& item : platform::decodeStatus400Details(platform::json::parse(body))) {
        details.push_back(OrderedJson{{"detail", item.detail}, {"field", item.field}});
      }
      return details;
    },
    [](const std::string& body) {
      return OrderedJson{{"latest_stable", platform::parseVersionResBody(body).LatestStable}};
    },
    [](const std::string& body) {
      return platform::encode(platform::decodeContext(platform::json::parse(body)));
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Codec& codec = kCodecs[data[0] % std::size(kCodecs)];
  const std::string body = ostrel::fuzz::text(data + 1, size - 1);

  std::optional<OrderedJson> first;
  try {
    first = codec(body);
  } catch (const ostrel::Error&) {
    return 0;
  }
  const std::string encoded = platform::json::dump(*first);
  OrderedJson second;
  try {
    second = codec(encoded);
  } catch (const ostrel::Error& error) {
    ostrel::fuzz::fail("an encoded record decodes again",
                       std::string(error.what()) + "\n" + encoded);
  }
  ostrel::fuzz::check(platform::json::dump(second) == encoded,
                      "decode -> encode -> decode gives the same record", encoded);
  return 0;
}
