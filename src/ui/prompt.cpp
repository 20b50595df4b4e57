#include "ui/prompt.hpp"

#include <algorithm>
#include <cctype>
#include <ostream>

#include "error.hpp"
#include "sys/utf8.hpp"
#include "ui/control_characters.hpp"
#include "ui/prompt_input.hpp"

namespace ostrel::ui {

using detail::Cursor;
using detail::Echo;
using detail::Key;
using detail::RawSession;

namespace {

const char* const bold = "\x1b[1m";
const char* const green = "\x1b[32m";
const char* const cyan = "\x1b[36m";
const char* const red = "\x1b[31m";
const char* const reset = "\x1b[0m";

std::string paint(const PromptIO& io, const char* style, const std::string& text) {
  if (!io.colour || text.empty()) return text;
  return std::string(style) + text + reset;
}

// "? <message> " with the optional help hint and the rest of the question after it.
void printQuestion(PromptIO& io, const std::string& message, bool hasHelp,
                   const std::string& tail) {
  io.out << paint(io, green, "?") << " " << paint(io, bold, message) << " ";
  if (hasHelp) io.out << paint(io, cyan, "[? for help]") << " ";
  if (!tail.empty()) io.out << tail << " ";
  io.out << std::flush;
}

void printHelp(PromptIO& io, const std::string& help) {
  io.out << paint(io, cyan, "  " + help) << "\n";
}

void printInvalid(PromptIO& io, const std::string& message) {
  if (!io.terminal) io.linesShifted = true;
  io.out << paint(io, red, "Sorry, your reply was invalid: " + message) << "\n" << std::flush;
}

const char* const notUtf8 = "the answer is not valid UTF-8 text";

// Typed text that is not UTF-8 could not be stored or sent. On a terminal it is refused like any
// other answer; piped lines all share one encoding, so asking again cannot help and the prompt
// fails (the question's line ended first).
std::optional<std::string> encodingRefusal(PromptIO& io, const std::string& question,
                                           const std::string& answer) {
  if (sys::isValidUtf8(answer)) return std::nullopt;
  if (io.terminal) return std::string(notUtf8);
  io.out << "\n" << std::flush;
  throw Error("no valid answer to \"" + question + "\": " + notUtf8);
}

// The first refusal among `validators`, if any.
std::optional<std::string> refusal(const std::vector<Validator>& validators,
                                   const std::string& answer) {
  for (const auto& validate : validators) {
    if (auto message = validate(answer)) return message;
  }
  return std::nullopt;
}

// A refused answer may be a secret pasted into the wrong question: off a terminal, where output
// often ends up in logs, a refusal that would repeat it says what is expected instead.
std::string refusalText(const PromptIO& io, const std::string& message, const std::string& answer,
                        const std::string& expected) {
  bool repeats = answer.find_first_not_of(" \t") != std::string::npos &&
                 message.find(answer) != std::string::npos;
  if (io.terminal || !repeats) return message;
  return expected.empty() ? "the answer was not accepted" : expected;
}

bool isHelpRequest(const std::string& answer, const std::string& help) {
  return !help.empty() && answer == "?";
}

// Ends the answered question line. What the user typed is already on a terminal; `shown` is
// added after it: the answer picked by enter on a terminal, the whole answer from a pipe (where
// nothing was echoed), or nothing for secrets.
void finishAnswer(PromptIO& io, const std::string& shown) {
  io.out << paint(io, cyan, shown) << "\n" << std::flush;
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::optional<bool> yesOrNo(const std::string& answer) {
  std::string word = lowered(answer);
  if (word == "y" || word == "yes") return true;
  if (word == "n" || word == "no") return false;
  return std::nullopt;
}

size_t preselected(const SelectPrompt& prompt) {
  if (prompt.defaultOption) {
    auto it = std::find(prompt.options.begin(), prompt.options.end(), *prompt.defaultOption);
    if (it != prompt.options.end()) return static_cast<size_t>(it - prompt.options.begin());
  }
  return 0;
}

// A piped answer to a single choice: the option itself, its number from 1, or empty for the
// preselected one.
std::optional<size_t> pipedChoice(const SelectPrompt& prompt, const std::string& answer,
                                  size_t current) {
  if (answer.empty()) return current;
  auto it = std::find(prompt.options.begin(), prompt.options.end(), answer);
  if (it != prompt.options.end()) return static_cast<size_t>(it - prompt.options.begin());
  if (!answer.empty() && std::all_of(answer.begin(), answer.end(), ::isdigit) &&
      answer.size() < 6) {
    size_t number = std::stoul(answer);
    if (number >= 1 && number <= prompt.options.size()) return number - 1;
  }
  return std::nullopt;
}

// An option as the terminal shows it: options may be texts of the user's files (account names),
// whose control characters must not reach the terminal.
std::string shown(const std::string& option) { return escapeControlCharacters(option); }

std::string optionList(const std::vector<std::string>& options) {
  std::string text = "[";
  for (size_t i = 0; i < options.size(); ++i) text += (i ? ", " : "") + shown(options[i]);
  return text + "]";
}

// "a, b, c".
std::string optionWords(const std::vector<std::string>& options) {
  std::string text;
  for (size_t i = 0; i < options.size(); ++i) text += (i ? ", " : "") + shown(options[i]);
  return text;
}

std::string selectFromPipe(const SelectPrompt& prompt, PromptIO& io) {
  size_t current = preselected(prompt);
  for (;;) {
    printQuestion(io, prompt.message, !prompt.help.empty(),
                  optionList(prompt.options) + " (" + shown(prompt.options[current]) + ")");
    std::string answer = detail::readLine(io, Echo::Visible, prompt.message);
    if (isHelpRequest(answer, prompt.help)) {
      finishAnswer(io, answer);
      printHelp(io, prompt.help);
      continue;
    }
    auto choice = pipedChoice(prompt, answer, current);
    // A refused line is not repeated: it may be a secret meant for another question.
    finishAnswer(io, choice ? shown(prompt.options[*choice]) : "");
    if (!choice) {
      printInvalid(io, "answer one of " + optionWords(prompt.options) + " (or its number)");
      continue;
    }
    const std::string& option = prompt.options[*choice];
    if (auto message = refusal(prompt.validators, option)) {
      printInvalid(io, *message);
      continue;
    }
    return option;
  }
}

// The option lines below the question, with the help line when it is shown; returns the number of
// lines written.
size_t drawOptions(PromptIO& io, const SelectPrompt& prompt, size_t current, bool showHelp) {
  for (size_t i = 0; i < prompt.options.size(); ++i) {
    if (i == current) {
      io.out << paint(io, cyan, "> " + shown(prompt.options[i])) << "\n";
    } else {
      io.out << "  " << shown(prompt.options[i]) << "\n";
    }
  }
  if (showHelp) printHelp(io, prompt.help);
  io.out << std::flush;
  return prompt.options.size() + (showHelp ? 1 : 0);
}

void eraseLines(PromptIO& io, size_t lines) {
  if (lines > 0) io.out << "\x1b[" << lines << "A";
  io.out << "\r\x1b[J";
}

std::string selectOnTerminal(const SelectPrompt& prompt, PromptIO& io) {
  RawSession session(io, Cursor::Hidden);
  size_t current = preselected(prompt);
  bool showHelp = false;
  std::string hint = prompt.help.empty() ? "[Use arrows to move, enter to select]"
                                         : "[Use arrows to move, type ? for help]";
  io.out << paint(io, green, "?") << " " << paint(io, bold, prompt.message) << " "
         << paint(io, cyan, hint) << "\n";
  size_t drawn = drawOptions(io, prompt, current, showHelp);
  for (;;) {
    Key key = detail::readKey(io, prompt.message);
    size_t count = prompt.options.size();
    if (key == Key::Up) current = (current + count - 1) % count;
    if (key == Key::Down) current = (current + 1) % count;
    if (key == Key::Help && !prompt.help.empty()) showHelp = !showHelp;
    if (key == Key::Enter) {
      const std::string& option = prompt.options[current];
      auto message = refusal(prompt.validators, option);
      eraseLines(io, drawn);
      if (!message) {
        io.out << paint(io, cyan, "  " + shown(option)) << "\n" << std::flush;
        return option;
      }
      printInvalid(io, *message);
    } else {
      eraseLines(io, drawn);
    }
    drawn = drawOptions(io, prompt, current, showHelp);
  }
}

}  // namespace

Validator required() {
  return [](const std::string& answer) -> std::optional<std::string> {
    bool blank = std::all_of(answer.begin(), answer.end(),
                             [](unsigned char c) { return std::isspace(c) != 0; });
    if (blank) return std::string("Value is required");
    return std::nullopt;
  };
}

std::string askText(const TextPrompt& prompt, PromptIO& io) {
  for (;;) {
    std::string answer;
    {
      RawSession session(io, Cursor::Visible);
      printQuestion(io, prompt.message, !prompt.help.empty(),
                    prompt.defaultValue.empty() ? "" : "(" + prompt.defaultValue + ")");
      answer = detail::readLine(io, Echo::Visible, prompt.message);
    }
    bool typed = !answer.empty();
    if (!typed) answer = prompt.defaultValue;
    if (isHelpRequest(answer, prompt.help)) {
      finishAnswer(io, io.terminal && typed ? "" : answer);
      printHelp(io, prompt.help);
      continue;
    }
    auto message = encodingRefusal(io, prompt.message, answer);
    if (!message) message = refusal(prompt.validators, answer);
    // A refused line is not repeated: it may be a secret meant for another question. After one,
    // no piped answer is: the lines have shifted onto the wrong questions.
    const bool hidden = io.terminal ? typed : io.linesShifted;
    finishAnswer(io, hidden || message ? "" : answer);
    if (message) {
      printInvalid(io, refusalText(io, *message, answer, prompt.expected));
      continue;
    }
    return answer;
  }
}

std::string askPassword(const PasswordPrompt& prompt, PromptIO& io) {
  for (;;) {
    std::string answer;
    {
      RawSession session(io, Cursor::Visible);
      printQuestion(io, prompt.message, !prompt.help.empty(), "");
      answer = detail::readLine(io, Echo::Hidden, prompt.message);
    }
    if (isHelpRequest(answer, prompt.help)) {
      finishAnswer(io, "");
      printHelp(io, prompt.help);
      continue;
    }
    auto message = encodingRefusal(io, prompt.message, answer);
    finishAnswer(io, "");
    if (!message) message = refusal(prompt.validators, answer);
    if (message) {
      printInvalid(io, refusalText(io, *message, answer, ""));
      continue;
    }
    return answer;
  }
}

std::string askSelect(const SelectPrompt& prompt, PromptIO& io) {
  if (prompt.options.empty()) throw Error("please provide options to select from");
  if (!io.terminal) return selectFromPipe(prompt, io);
  return selectOnTerminal(prompt, io);
}

bool askConfirm(const ConfirmPrompt& prompt, PromptIO& io) {
  if (io.answerYes) {
    printQuestion(io, prompt.message, false, prompt.defaultYes ? "(Y/n)" : "(y/N)");
    finishAnswer(io, "Yes");
    return true;
  }
  for (;;) {
    std::string answer;
    {
      RawSession session(io, Cursor::Visible);
      printQuestion(io, prompt.message, !prompt.help.empty(),
                    prompt.defaultYes ? "(Y/n)" : "(y/N)");
      answer = detail::readLine(io, Echo::Visible, prompt.message);
    }
    std::optional<bool> yes =
        answer.empty() ? std::optional<bool>(prompt.defaultYes) : yesOrNo(answer);
    if (isHelpRequest(answer, prompt.help)) {
      finishAnswer(io, io.terminal ? "" : answer);
      printHelp(io, prompt.help);
      continue;
    }
    // A refused line is not repeated, here nor in the refusal: it may be a secret meant for
    // another question.
    finishAnswer(io, io.terminal && !answer.empty() ? "" : yes ? (*yes ? "Yes" : "No") : "");
    if (!yes) {
      printInvalid(io, "answer y or n");
      continue;
    }
    return *yes;
  }
}

}  // namespace ostrel::ui
