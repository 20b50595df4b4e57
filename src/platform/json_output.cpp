/*
 * Picks an indented or one-line layout from whether the output is a terminal, and writes the
 * document with a trailing line feed. The stream is flushed before its state is checked, so a
 * failed write surfaces as Error here and not later.
 */
#include "platform/json_output.hpp"

#include "error.hpp"

namespace ostrel::platform {

JsonLayout jsonLayoutFor(Terminal terminal) {
  return terminal == Terminal::Yes ? JsonLayout::Indented : JsonLayout::OneLine;
}

std::string jsonDocument(const json::OrderedJson& value, JsonLayout layout) {
  const int indent = layout == JsonLayout::Indented ? 2 : -1;
  return value.dump(indent, ' ', false, json::OrderedJson::error_handler_t::replace) + "\n";
}

void writeJsonDocument(std::ostream& out, const json::OrderedJson& value, JsonLayout layout) {
  out << jsonDocument(value, layout);
  out.flush();
  if (!out) throw Error("could not write the JSON document");
}

}  // namespace ostrel::platform
