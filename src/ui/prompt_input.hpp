#pragma once
// Reading answers and keys for the prompts: line editing on a raw terminal, plain lines from a
// pipe, and the guard that puts the terminal back whatever way a prompt ends.
#include <string>

#include "sys/terminal_restore.hpp"
#include "ui/prompt.hpp"

namespace ostrel::ui::detail {

enum class Echo { Visible, Hidden };
enum class Cursor { Visible, Hidden };

// Keeps the keyboard raw (on a terminal) for the life of one prompt and, for Cursor::Hidden,
// hides the cursor; the destructor restores both. A signal that ends the process meanwhile
// shows the cursor again, or ends the open question line of a Cursor::Visible prompt.
class RawSession {
 public:
  RawSession(PromptIO& io, Cursor cursor);
  ~RawSession();
  RawSession(const RawSession&) = delete;
  RawSession& operator=(const RawSession&) = delete;

 private:
  PromptIO& io_;
  Cursor cursor_;
  sys::TerminalRestore onSignal_;
};

// Reads one answer line from `io`, without its line break. On a terminal the typed characters
// are edited (backspace, Ctrl-U) and echoed unless `echo` is Hidden; the caller ends the line.
// Throws Error("interrupt") on Ctrl-C and Error naming `question` at end of input.
std::string readLine(PromptIO& io, Echo echo, const std::string& question);

// Keys a single choice reacts to.
enum class Key { Up, Down, Enter, Help, Other };

// Reads one key press from a raw terminal. Throws as readLine.
Key readKey(PromptIO& io, const std::string& question);

}  // namespace ostrel::ui::detail
