#pragma once
// Interactive questions in the terminal: text with a default, password (no echo), single choice
// (arrow keys or j/k, enter) and yes/no confirmation. Every prompt shows its help text when the
// user answers "?" (in a single choice: presses "?"), re-asks after a validator refuses the answer
// ("Sorry, your reply was invalid: <message>"), and fails with the error "interrupt" on Ctrl-C,
// with the terminal restored. Typed text that is not valid UTF-8 is refused by every prompt.
// When the input is not a terminal every prompt reads one line per answer (scripts, pipelines),
// shows an accepted answer after its question and never repeats a refused one (it may be a
// secret meant for another question), and fails with a clear error at end of input, after
// ending the question's line.
//
// Typical use:
//   std::string host = ui::askText({.message = "Host:", .defaultValue = "example.org",
//                                    .validators = {ui::required()}}, io);
//   bool go = ui::askConfirm({.message = "Continue?", .defaultYes = true}, io);
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::ui {

// Checks an answer: nullopt accepts it, a text refuses it with that message.
using Validator = std::function<std::optional<std::string>(const std::string& answer)>;

// The facility's required-answer validator: refuses an empty (or blank) answer with
// "Value is required".
Validator required();

// Switches the keyboard between line mode and key-by-key mode without echo or signals.
class KeyboardMode {
 public:
  virtual ~KeyboardMode() = default;
  // Starts reading key by key: no echo, no line editing, Ctrl-C arrives as a byte.
  virtual void enterRaw() = 0;
  // Puts back the mode found before enterRaw; safe to call when not raw.
  virtual void restore() = 0;
};

// Where prompts read and write. `terminal` says whether `in` is a terminal: then keys are read
// one by one through `keyboard` (which may be null in tests); otherwise one line per answer.
struct PromptIO {
  std::istream& in;
  std::ostream& out;
  bool terminal = false;
  bool colour = false;
  KeyboardMode* keyboard = nullptr;
  // Confirmations answer yes without reading anything (a command's --yes); the question is
  // still shown, with "Yes" after it, so that a log tells what was decided.
  bool answerYes = false;
  // Set once a piped line was refused: each later line then answers the question after the one
  // it was written for, so a secret may land on a question that shows its answer. Later text
  // answers are no longer shown.
  bool linesShifted = false;
};

// Standard input and output of the process, with the terminal facts of standard input.
PromptIO& standardPromptIO();

// Free text. An empty answer gives `defaultValue`; validators see the answer after that.
struct TextPrompt {
  std::string message{};
  std::string defaultValue{};
  std::string help{};
  std::vector<Validator> validators{};
  // Off a terminal, said instead of a refusal that would repeat the answer.
  std::string expected{};
};
// Asks `prompt` on `io` and returns the accepted answer; throws Error("interrupt") on Ctrl-C and
// Error on end of input.
std::string askText(const TextPrompt& prompt, PromptIO& io);

// Secret text: nothing typed is shown. Validators see the answer as typed (possibly empty).
struct PasswordPrompt {
  std::string message{};
  std::string help{};
  std::vector<Validator> validators{};
};
// Asks `prompt` on `io` and returns the accepted answer; errors as askText.
std::string askPassword(const PasswordPrompt& prompt, PromptIO& io);

// One of `options`. `defaultOption` is preselected when it is one of them, else the first one.
struct SelectPrompt {
  std::string message{};
  std::vector<std::string> options{};
  std::optional<std::string> defaultOption{};
  std::string help{};
  std::vector<Validator> validators{};
};
// Asks `prompt` on `io` and returns the chosen option. Without options it fails with
// "please provide options to select from"; other errors as askText. On a terminal the choice
// moves with the arrow keys or j/k and enter picks; from a pipe the line holds the option itself
// or its number (from 1), and an empty line picks the preselected option; another line is
// refused with "answer one of <options> (or its number)". Options are shown with their control
// characters made visible (escapeControlCharacters); the one returned is as given.
std::string askSelect(const SelectPrompt& prompt, PromptIO& io);

// Yes or no; an empty answer gives the default. Accepts y, yes, n, no in any letter case; any
// other answer is refused with "answer y or n".
struct ConfirmPrompt {
  std::string message{};
  bool defaultYes = false;
  std::string help{};
};
// Asks `prompt` on `io` and returns the answer; errors as askText.
bool askConfirm(const ConfirmPrompt& prompt, PromptIO& io);

}  // namespace ostrel::ui
