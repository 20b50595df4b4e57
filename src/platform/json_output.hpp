#pragma once
// JSON documents on standard output for scripts (`--json`): the records of this subsystem
// encoded by records.hpp, laid out for a person at a terminal or for a program.
#include <ostream>
#include <string>

#include "platform/json_fields.hpp"

namespace ostrel::platform {

// How a document is laid out: indented by two blanks, or on one line.
enum class JsonLayout { OneLine, Indented };

// The layout for an output that is (`Terminal::Yes`) or is not a terminal.
enum class Terminal { No, Yes };
JsonLayout jsonLayoutFor(Terminal terminal);

// The text of `value` in `layout`, followed by a line feed. Keys stay in insertion order; texts
// that are not valid UTF-8 get the replacement character instead of failing.
std::string jsonDocument(const json::OrderedJson& value, JsonLayout layout);

// Writes jsonDocument(value, layout) to `out` and flushes it; throws Error when writing fails.
void writeJsonDocument(std::ostream& out, const json::OrderedJson& value, JsonLayout layout);

}  // namespace ostrel::platform
