// The text of a 400 answer: any body gives an error text without crashing; a body that holds
// detail records gives their "[field] detail" texts joined by ", ", any other body itself.
#include <cstdint>
#include <string>
#include <vector>

#include "error.hpp"
#include "fuzz_support.hpp"
#include "platform/records.hpp"
#include "platform/status.hpp"

namespace platform = ostrel::platform;
using ostrel::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Response response;
  response.status = 400;
  response.body = ostrel::fuzz::text(data, size);
  const std::string text = platform::formatStatusCode400Error(response).what();

  std::vector<platform::status400Detail> details;
  try {
    details = platform::decodeStatus400Details(platform::json::parse(response.body));
  } catch (const ostrel::Error&) {
    check(text == response.body, "a body that is no detail list is shown as it is", text);
    return 0;
  }
  if (details.empty()) {
    check(text == response.body, "an empty detail list shows the body", text);
    return 0;
  }
  // Each record's text appears in order.
  size_t at = 0;
  for (const auto& item : details) {
    const std::string piece =
        item.field.empty() ? item.detail : "[" + item.field + "] " + item.detail;
    const size_t found = text.find(piece, at);
    check(found != std::string::npos, "every detail record is in the text", piece + "\n" + text);
    at = found + piece.size();
  }
  check(at == text.size(), "the text ends with the last record", text);

  // The same text comes through the status rule of the shared transport routines.
  try {
    platform::requireSuccess(response);
    ostrel::fuzz::fail("a 400 answer is an error");
  } catch (const platform::StatusError& error) {
    check(error.what() == text && error.response().body == response.body,
          "the status rule reports the 400 text and keeps the answer");
  }
  return 0;
}
