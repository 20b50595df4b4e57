#include "platform/status.hpp"

#include <fmt/format.h>

#include "platform/records.hpp"

namespace ostrel::platform {

Error formatStatusCode400Error(const Response& response) {
  std::vector<status400Detail> details;
  try {
    details = decodeStatus400Details(json::parse(response.body));
  } catch (const Error&) {
    return Error(response.body);
  }
  if (details.empty()) return Error(response.body);
  std::string text;
  for (const auto& item : details) {
    if (!text.empty()) text += ", ";
    text += item.field.empty() ? item.detail : fmt::format("[{}] {}", item.field, item.detail);
  }
  return Error(text);
}

void requireSuccess(const Response& response) {
  if (response.status == 200) return;
  if (response.status == 400) {
    throw StatusError(formatStatusCode400Error(response).what(), response);
  }
  throw StatusError(fmt::format("request returned {}", response.status), response);
}

Response sendChecked(const HttpClient& http, const Request& request,
                     const std::string& transportMessage) {
  Response response;
  try {
    response = http.send(request);
  } catch (const TransportFailure& failure) {
    if (failure.delivery() == TransportFailure::Delivery::Sent &&
        request.resend == ResendAfterDelivery::Refused) {
      throw AnswerLost(failure.what());
    }
    throw Error(transportMessage);
  }
  requireSuccess(response);
  return response;
}

std::string requestFailedOn(const std::string& path) {
  return "unable to execute request on '" + path + "'";
}

}  // namespace ostrel::platform
