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
  // An error text is a C string: a body shown as it is ends at its first NUL byte.
  const std::string shownBody = response.body.substr(0, response.body.find('\0'));

  std::vector<platform::status400Detail> details;
  try {
    details = platform::decodeStatus400Details(platform::json::parse(response.body));
  } catch (const ostrel::Error&) {
    check(text == shownBody, "a body that is no detail list is shown as it is", text);
    return 0;
  }
  if (details.empty()) {
    check(text == shownBody, "an empty detail list shows the body", text);
    return 0;
  }
  // Each record as "[field] detail" (or "detail"), in order, joined by ", ".
  std::string expected;
  for (const auto& item : details) {
    if (!expected.empty()) expected += ", ";
    expected += item.field.empty() ? item.detail : "[" + item.field + "] " + item.detail;
  }
  check(text == expected.substr(0, expected.find('\0')), "the text lists every detail record",
        text);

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
