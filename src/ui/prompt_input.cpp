#include "ui/prompt_input.hpp"

#include <istream>
#include <ostream>

#include "error.hpp"
#include "ui/terminal.hpp"

namespace ostrel::ui::detail {

namespace {

const char* const hideCursor = "\x1b[?25l";
const char* const showCursor = "\x1b[?25h";

constexpr int ctrlC = 0x03;
constexpr int ctrlD = 0x04;
constexpr int ctrlU = 0x15;
constexpr int escape = 0x1b;
constexpr int backspace = 0x08;
constexpr int del = 0x7f;

[[noreturn]] void endOfInput(const std::string& question) {
  throw Error("no answer to \"" + question + "\": end of input");
}

// End of input while the question's line is still open: end it, so the error starts afresh.
[[noreturn]] void endOfInputOnQuestionLine(PromptIO& io, const std::string& question) {
  io.out << "\n" << std::flush;
  endOfInput(question);
}

[[noreturn]] void interrupted(PromptIO& io) {
  // The terminal does not echo ^C in raw mode: end the prompt line so the error starts afresh.
  io.out << "\n" << std::flush;
  throw Error("interrupt");
}

int nextByte(PromptIO& io, const std::string& question) {
  int c = io.in.get();
  if (c == std::char_traits<char>::eof()) endOfInput(question);
  return c;
}

// Removes the last UTF-8 character of `line`; returns whether there was one.
bool dropLastCharacter(std::string& line) {
  if (line.empty()) return false;
  while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
  if (!line.empty()) line.pop_back();
  return true;
}

// Consumes the rest of an escape sequence (CSI "ESC [ ... final" or SS3 "ESC O x") and returns
// its final byte, or 0 for an unknown form.
int readEscapeSequence(PromptIO& io, const std::string& question) {
  int introducer = nextByte(io, question);
  if (introducer == 'O') return nextByte(io, question);
  if (introducer != '[') return 0;
  for (;;) {
    int c = nextByte(io, question);
    if (c >= 0x40 && c <= 0x7e) return c;
  }
}

std::string readPipedLine(PromptIO& io, const std::string& question) {
  std::string line;
  if (!std::getline(io.in, line)) endOfInputOnQuestionLine(io, question);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void eraseEchoed(PromptIO& io, std::string& line, Echo echo) {
  while (dropLastCharacter(line)) {
    if (echo == Echo::Visible) io.out << "\b \b";
  }
}

std::string readTerminalLine(PromptIO& io, Echo echo, const std::string& question) {
  std::string line;
  for (;;) {
    int c = io.in.get();
    if (c == std::char_traits<char>::eof()) endOfInputOnQuestionLine(io, question);
    if (c == ctrlC) interrupted(io);
    if (c == '\r' || c == '\n') break;
    if (c == ctrlD) {
      if (line.empty()) endOfInputOnQuestionLine(io, question);
      continue;
    }
    if (c == backspace || c == del) {
      if (dropLastCharacter(line) && echo == Echo::Visible) io.out << "\b \b";
    } else if (c == ctrlU) {
      eraseEchoed(io, line, echo);
    } else if (c == escape) {
      readEscapeSequence(io, question);  // arrows and function keys have no meaning here
    } else if (c >= 0x20) {
      line.push_back(static_cast<char>(c));
      if (echo == Echo::Visible) io.out.put(static_cast<char>(c));
    }
    io.out.flush();
  }
  return line;
}

}  // namespace

RawSession::RawSession(PromptIO& io, Cursor cursor) : io_(io), cursor_(cursor) {
  if (!io_.terminal) return;
  // After a kill, the shell's prompt must come back with a cursor and on a line of its own.
  onSignal_ = sys::TerminalRestore::text(descriptorOf(io_.out),
                                         cursor_ == Cursor::Hidden ? showCursor : "\n");
  if (io_.keyboard != nullptr) io_.keyboard->enterRaw();
  io_.out << (cursor_ == Cursor::Hidden ? hideCursor : showCursor) << std::flush;
}

RawSession::~RawSession() {
  if (!io_.terminal) return;
  if (cursor_ == Cursor::Hidden) io_.out << showCursor << std::flush;
  if (io_.keyboard != nullptr) io_.keyboard->restore();
  onSignal_.reset();
}

std::string readLine(PromptIO& io, Echo echo, const std::string& question) {
  if (!io.terminal) return readPipedLine(io, question);
  return readTerminalLine(io, echo, question);
}

Key readKey(PromptIO& io, const std::string& question) {
  int c = nextByte(io, question);
  switch (c) {
    case ctrlC:
      interrupted(io);
    case ctrlD:
      endOfInput(question);
    case '\r':
    case '\n':
      return Key::Enter;
    case '?':
      return Key::Help;
    case 'k':
      return Key::Up;
    case 'j':
      return Key::Down;
    case escape:
      switch (readEscapeSequence(io, question)) {
        case 'A':
          return Key::Up;
        case 'B':
          return Key::Down;
        default:
          return Key::Other;
      }
    default:
      return Key::Other;
  }
}

}  // namespace ostrel::ui::detail
