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

OrderedJson encodeLatest(const platform::latestAppVersion& value) {
  return OrderedJson{{"tag", value.tag}, {"status", value.status}};
}

OrderedJson encodeApp(const platform::App& value) {
  return OrderedJson{{"id", value.id},
                     {"short_name", value.shortName},
                     {"full_name", value.fullName},
                     {"created_at", value.createdAt},
                     {"latest_app_version", encodeLatest(value.latestVersion)}};
}

OrderedJson encodeInstance(const platform::instance& value) {
  return OrderedJson{{"id", value.id},
                     {"first_name", value.firstName},
                     {"last_name", value.lastName},
                     {"email", value.email}};
}

OrderedJson encodeStep(const platform::publicationStep& value) {
  return OrderedJson{{"name", value.name},
                     {"status", value.status},
                     {"detail", value.detail},
                     {"started_at", value.startedAt},
                     {"finished_at", value.finishedAt}};
}

OrderedJson encodeAppVersion(const platform::AppVersion& value) {
  OrderedJson progress = OrderedJson::array();
  for (const auto& step : value.progress) progress.push_back(encodeStep(step));
  return OrderedJson{{"id", value.id},
                     {"app_id", value.appId},
                     {"tag", value.tag},
                     {"status", value.status},
                     {"python_version", value.pythonVersion},
                     {"connector_version", value.connectorVersion},
                     {"created_at", value.createdAt},
                     {"created_by_type", value.createdByType},
                     {"created_by_instance", encodeInstance(value.createdByInstance)},
                     // The client's own encoder of the CI context.
                     {"created_by_context", platform::encode(value.createdByContext)},
                     {"progress", progress}};
}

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
