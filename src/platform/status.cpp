/*
 * Turns the answers and transport failures of requests into the errors that callers report.
 * sendChecked sends through HttpClient::send, maps a TransportFailure to AnswerLost or
 * RequestFailed, and then passes any answer to requireSuccess. requireSuccess accepts only 200 and
 * throws StatusError for every other status. For a 400, the text comes from detailsText and is
 * capped by cutForEcho.
 */
#include "platform/status.hpp"

#include <fmt/format.h>

#include "platform/records.hpp"

namespace ostrel::platform {

namespace {

// A server's text echoed in an error stays readable in one terminal screen, whatever it sent.
std::string cutForEcho(const std::string& text) {
  if (text.size() <= kEchoedAnswerLimit) return text;
  size_t end = kEchoedAnswerLimit;
  // Back to the first byte of a UTF-8 sequence (continuation bytes are 10xxxxxx).
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  // For example, a 1500-byte text whose byte 1024 continues a two-byte character steps back to
  // 1023 and ends with "... (477 more bytes)".
  return fmt::format("{}... ({} more bytes)", text.substr(0, end), text.size() - end);
}

std::string detailsText(const Response& response) {
  std::vector<status400Detail> details;
  // Both a body that is not JSON and JSON of another shape throw Error, and land in the handler
  // below.
  try {
    details = decodeStatus400Details(json::parse(response.body));
  } catch (const Error&) {
    // An answer without the usual details is shown as it came.
    return response.body;
  }
  if (details.empty()) return response.body;
  std::string text;
  // Two records, one with field "name" and one without, give "[name] is missing, too long".
  for (const auto& item : details) {
    if (!text.empty()) text += ", ";
    text += item.field.empty() ? item.detail : fmt::format("[{}] {}", item.field, item.detail);
  }
  return text;
}

}  // namespace

Error formatStatusCode400Error(const Response& response) {
  return Error(cutForEcho(detailsText(response)));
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
    // This is tested before the kind, so a non-resendable request that went out whole always
    // reports a lost answer.
    if (failure.delivery() == TransportFailure::Delivery::Sent &&
        request.resend == ResendAfterDelivery::Refused) {
      throw AnswerLost(failure.what());
    }
    if (failure.kind() == TransportFailure::Kind::TooLarge ||
        failure.kind() == TransportFailure::Kind::NameLookup) {
      throw RequestFailed(fmt::format("{} ({})", transportMessage, failure.cause()), failure);
    }
    throw RequestFailed(transportMessage, failure);
  }
  // A 5xx still standing after the retries reaches this call and becomes "request returned 503".
  requireSuccess(response);
  return response;
}

std::string requestFailedOn(const std::string& path) {
  return "unable to execute request on '" + path + "'";
}

}  // namespace ostrel::platform
