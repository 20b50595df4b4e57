/*
 * Drives askText, askPassword, askConfirm and askSelect through a Session, whose PromptIO reads
 * from a string stream, writes to another, and marks whether the input acts as a terminal.
 * FakeKeyboard counts the switches into and out of raw mode, so each test can check that every raw
 * switch was undone, also when the prompt throws. Piped input is read a line at a time. Terminal
 * input is read a key at a time, with "\r" ending the answer. The tests compare the answer, the
 * exact output and the error text given by errorOf.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "error.hpp"
#include "test_support.hpp"
#include "ui/prompt.hpp"

namespace ostrel::ui {
namespace {

// Records the mode switches a prompt makes.
class FakeKeyboard : public KeyboardMode {
 public:
  // entered counts every call, even a second call while already raw.
  void enterRaw() override {
    ++entered;
    raw = true;
  }
  // Only a restore that follows enterRaw is counted, so entered == restored means each raw switch
  // was undone exactly once.
  void restore() override {
    if (raw) ++restored;
    raw = false;
  }
  int entered = 0;
  int restored = 0;
  bool raw = false;
};

// A prompt session over strings: `input` is what the user types (or what the pipe holds).
struct Session {
  // io is made in the body, after in, out and keyboard are constructed, and is held by pointer so
  // that a test can change its fields later, as answerYes is changed below.
  Session(const std::string& input, bool terminal) : in(input) {
    io = std::make_unique<PromptIO>(PromptIO{in, out, terminal, false, &keyboard});
  }
  std::istringstream in;
  std::ostringstream out;
  FakeKeyboard keyboard;
  std::unique_ptr<PromptIO> io;
};

using testing::errorOf;

// The exact line that the required() validator's refusal produces; the loop below counts how often
// it appears.
const std::string sorryRequired = "Sorry, your reply was invalid: Value is required\n";

TEST(UiPrompt, TextAnswersDefaultsEditingAndValidation) {
  struct Case {
    std::string name;
    bool terminal;
    std::string input;
    std::string defaultValue;
    std::string expected;
    int refusals;  // how often "Value is required" is printed
  };
  // The input "\n  \nvalue\n" is refused twice, so a reply of only spaces counts as empty. In the
  // utf-8 row a single backspace (\x7f) removes both bytes \xc3\xa9. \x15 clears what was typed,
  // and the arrow sequence \x1b[D is dropped without moving anything.
  const Case cases[] = {
      {"piped answer", false, "abc\n", "d", "abc", 0},
      {"piped enter takes default", false, "\n", "d", "d", 0},
      {"piped last line without break", false, "abc", "", "abc", 0},
      {"piped carriage return dropped", false, "abc\r\n", "", "abc", 0},
      {"piped empty refused then asked again", false, "\n  \nvalue\n", "", "value", 2},
      {"terminal enter takes default", true, "\r", "host.example", "host.example", 0},
      {"terminal backspace", true,
       "ab\x7f"
       "c\r",
       "", "ac", 0},
      {"terminal backspace removes a whole utf-8 character", true, "x\xc3\xa9\x7f\r", "", "x", 0},
      {"terminal ctrl-u clears the line", true, "abc\x15xy\r", "", "xy", 0},
      {"terminal arrow keys ignored", true, "a\x1b[Db\r", "", "ab", 0},
      {"terminal empty refused then asked again", true, "\rok\r", "", "ok", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(c.input, c.terminal);
    std::string answer = askText(
        {.message = "Host:", .defaultValue = c.defaultValue, .validators = {required()}}, *s.io);
    EXPECT_EQ(answer, c.expected);
    // Searching again from at + 1 finds each occurrence once; for two refusals the text holds two
    // copies and the loop counts 2.
    size_t refusals = 0;
    for (size_t at = s.out.str().find(sorryRequired); at != std::string::npos;
         at = s.out.str().find(sorryRequired, at + 1)) {
      ++refusals;
    }
    EXPECT_EQ(refusals, static_cast<size_t>(c.refusals));
    // For piped sessions both counts stay 0, so this check also passes when raw mode is never
    // used.
    EXPECT_EQ(s.keyboard.entered, s.keyboard.restored);
  }
}

TEST(UiPrompt, QuestionShowsMessageDefaultAndHelpOnRequest) {
  Session s("?\nanswer\n", false);
  std::string answer =
      askText({.message = "Where?", .defaultValue = "here", .help = "Somewhere nice."}, *s.io);
  EXPECT_EQ(answer, "answer");
  const std::string out = s.out.str();
  // The question line is "? ", the message, the help hint, the default in parentheses, and a
  // trailing space; the "?" reply shows the help and asks again instead of being taken as the
  // answer.
  EXPECT_NE(out.find("? Where? [? for help] (here) "), std::string::npos) << out;
  EXPECT_NE(out.find("Somewhere nice."), std::string::npos) << out;
}

// A refused reply shows the validator's message and the question is asked again; a password's
// validator sees the empty reply too.
TEST(UiPrompt, ValidatorMessageIsShownAndTheQuestionAskedAgain) {
  Validator noSpaces = [](const std::string& a) -> std::optional<std::string> {
    if (a.find(' ') != std::string::npos) return std::string("no spaces please");
    return std::nullopt;
  };
  Validator nonEmpty = [](const std::string& a) -> std::optional<std::string> {
    if (a.empty()) return std::string("value is required");
    return std::nullopt;
  };
  struct Case {
    const char* name;
    std::function<std::string(const Validator&, PromptIO&)> ask;
    Validator validator;
    const char* input;
    bool terminal;
    const char* expected;
    const char* message;
  };
  const auto text = [](const Validator& v, PromptIO& io) {
    return askText({.message = "Name:", .validators = {v}}, io);
  };
  const auto password = [](const Validator& v, PromptIO& io) {
    return askPassword({.message = "Token:", .validators = {v}}, io);
  };
  // The password row matches the refusal without a line break, while the text row includes one;
  // the password row also shows that an empty reply still reaches the validator.
  const std::vector<Case> cases{
      {"text", text, noSpaces, "a b\nab\n", false, "ab",
       "Sorry, your reply was invalid: no spaces please\n"},
      {"password", password, nonEmpty, "\rtok\r", true, "tok",
       "Sorry, your reply was invalid: value is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(c.input, c.terminal);
    EXPECT_EQ(c.ask(c.validator, *s.io), c.expected);
    EXPECT_NE(s.out.str().find(c.message), std::string::npos) << s.out.str();
  }
}

// The terminal input types s3cr, erases the r and types ret. Looking for both halves of the answer
// shows that no part of it is echoed, whether it comes from a pipe or from the keys.
TEST(UiPrompt, PasswordIsNeverShown) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    // On a terminal the reply is edited (a character erased) before it is sent.
    Session s(terminal ? "s3cr\x7fret\r" : "s3cret\n", terminal);
    EXPECT_EQ(askPassword({.message = "Token:"}, *s.io), "s3cret");
    EXPECT_EQ(s.out.str().find("s3c"), std::string::npos) << s.out.str();
    EXPECT_EQ(s.out.str().find("ret"), std::string::npos) << s.out.str();
  }
}

TEST(UiPrompt, CtrlCFailsWithInterruptAndRestoresTheTerminal) {
  const std::vector<std::pair<std::string, std::function<void(PromptIO&)>>> prompts = {
      {"text", [](PromptIO& io) { askText({.message = "Q:"}, io); }},
      {"password", [](PromptIO& io) { askPassword({.message = "Q:"}, io); }},
      {"confirm", [](PromptIO& io) { askConfirm({.message = "Q?"}, io); }},
      {"select",
       [](PromptIO& io) {
         askSelect({.message = "Q:", .options = {"a", "b"}}, io);
       }},
  };
  for (const auto& [name, ask] : prompts) {
    SCOPED_TRACE(name);
    // Ctrl-C (\x03) comes after "ab" but before the "\r", so the prompt stops with "interrupt"
    // before it gets an answer.
    Session s("ab\x03zz\r", true);
    EXPECT_EQ(errorOf([&] { ask(*s.io); }), "interrupt");
    // Raw mode was entered once and undone once, even though the prompt left by throwing.
    EXPECT_EQ(s.keyboard.entered, 1);
    EXPECT_EQ(s.keyboard.restored, 1);
    // Whatever the prompt did with the cursor, it is visible again at the end.
    const std::string out = s.out.str();
    // The last hide must come before the last show; a prompt that never hides the cursor passes as
    // long as it shows it.
    size_t shown = out.rfind("\x1b[?25h");
    size_t hidden = out.rfind("\x1b[?25l");
    ASSERT_NE(shown, std::string::npos);
    EXPECT_TRUE(hidden == std::string::npos || hidden < shown);
  }
}

TEST(UiPrompt, EndOfInputFailsClearlyOnALineOfItsOwn) {
  for (bool terminal : {false, true}) {
    // An empty stream is end of input on a pipe and on a terminal alike.
    Session s("", terminal);
    std::string error = errorOf([&] { askText({.message = "Host:"}, *s.io); });
    EXPECT_EQ(error, "no answer to \"Host:\": end of input");
    EXPECT_EQ(s.keyboard.entered, s.keyboard.restored);
    // The question's line is ended, so whatever reports the error starts a line of its own.
    EXPECT_EQ(s.out.str().back(), '\n') << s.out.str();
  }
  // Ctrl-D (\x04) on a terminal counts as end of input, just as an exhausted stream does.
  Session ctrlD("\x04", true);
  EXPECT_EQ(errorOf([&] { askConfirm({.message = "Sure?"}, *ctrlD.io); }),
            "no answer to \"Sure?\": end of input");
  EXPECT_EQ(ctrlD.out.str().back(), '\n');
  Session piped("", false);
  EXPECT_EQ(errorOf([&] { askConfirm({.message = "Sure?"}, *piped.io); }),
            "no answer to \"Sure?\": end of input");
  // The exact piped output: the question, then the line break that the failure adds.
  EXPECT_EQ(piped.out.str(), "? Sure? (y/N) \n");
}

TEST(UiPrompt, PipedRefusalsNeverRepeatTheAnswer) {
  // The validator's refusal repeats the answer, so any "tok-" in the piped output would show the
  // answer being echoed.
  const std::string secret = "tok-3f9a";
  Validator noTok = [](const std::string& a) -> std::optional<std::string> {
    if (a.rfind("tok-", 0) == 0) return "\"" + a + "\" looks like a token";
    return std::nullopt;
  };
  struct Case {
    std::string name;
    std::function<void(PromptIO&)> ask;
    std::string refusal;
  };
  // Every row reads the secret first and is refused, then reads "y". For select, "y" is one of the
  // options. The row with .expected shows that this text is used as the piped refusal in place of
  // the validator's message.
  const Case cases[] = {
      {"confirm", [](PromptIO& io) { EXPECT_TRUE(askConfirm({.message = "Sure?"}, io)); },
       "answer y or n"},
      {"select",
       [](PromptIO& io) {
         EXPECT_EQ(askSelect({.message = "Mode:", .options = {"venv", "y"}}, io), "y");
       },
       "answer one of venv, y (or its number)"},
      {"text with what is expected",
       [&](PromptIO& io) {
         EXPECT_EQ(askText({.message = "Host:", .validators = {noTok}, .expected = "a host"}, io),
                   "y");
       },
       "a host"},
      {"text", [&](PromptIO& io) { askText({.message = "Host:", .validators = {noTok}}, io); },
       "the answer was not accepted"},
      {"password",
       [&](PromptIO& io) { askPassword({.message = "Token:", .validators = {noTok}}, io); },
       "the answer was not accepted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The secret line is refused and the second line is taken; the rows that check no result only
    // need the refusal to be printed.
    Session s(secret + "\ny\n", false);
    c.ask(*s.io);
    const std::string out = s.out.str();
    EXPECT_EQ(out.find("tok-"), std::string::npos) << out;
    // " \n" before the refusal is the question's trailing space followed by the line that the
    // refusal ends.
    EXPECT_NE(out.find(" \nSorry, your reply was invalid: " + c.refusal + "\n"), std::string::npos)
        << out;
  }
  // On a terminal the typed answer is on the screen already: the validator's words stay.
  Session terminal(secret + "\ry\r", true);
  askText({.message = "Host:", .validators = {noTok}, .expected = "a host"}, *terminal.io);
  EXPECT_NE(terminal.out.str().find("Sorry, your reply was invalid: \"tok-3f9a\" looks like"),
            std::string::npos);
}

TEST(UiPrompt, AnswerYesConfirmsWithoutReadingAndShowsTheDecision) {
  for (bool terminal : {false, true}) {
    // The input "n" and defaultYes = false would both give No, so the Yes here can come only from
    // answerYes.
    Session s("n\n", terminal);
    s.io->answerYes = true;
    EXPECT_TRUE(askConfirm({.message = "Sure?", .defaultYes = false}, *s.io));
    EXPECT_EQ(s.out.str(), "? Sure? (y/N) Yes\n");
    EXPECT_EQ(s.keyboard.entered, 0);
    // tellg still at 0 proves the stream was never read from.
    EXPECT_EQ(s.in.tellg(), 0) << "nothing was read";
  }
}

// Piped answers are echoed after the question. Select lists its options, puts the first in
// parentheses as the default, and takes "2" as the second option, so numbering starts at 1.
TEST(UiPrompt, AcceptedPipedAnswersAreShownAfterTheQuestion) {
  Session s("abc\nyes\n2\n", false);
  askText({.message = "Host:"}, *s.io);
  askConfirm({.message = "Sure?"}, *s.io);
  askSelect({.message = "Mode:", .options = {"venv", "docker"}}, *s.io);
  EXPECT_EQ(s.out.str(), "? Host: abc\n? Sure? (y/N) Yes\n? Mode: [venv, docker] (venv) docker\n");
}

// Once a piped answer has been refused, later text answers are no longer echoed, and neither is
// the refused answer: the output holds only the questions and the refusal.
TEST(UiPrompt, AfterAPipedRefusalLaterTextAnswersAreNotShown) {
  // An empty e-mail line moves every later line one question up: the token lands on the e-mail.
  Session s("\ntok-3f9a\nnext\n", false);
  EXPECT_EQ(askText({.message = "Email:", .validators = {required()}}, *s.io), "tok-3f9a");
  EXPECT_EQ(askText({.message = "Host:"}, *s.io), "next");
  EXPECT_EQ(s.out.str(),
            "? Email: \nSorry, your reply was invalid: Value is required\n? Email: \n? Host: \n");
}

TEST(UiPrompt, AnswersThatAreNotUtf8AreRefused) {
  const std::string broken[] = {"caf\xe9",          "\xc3\x28",     "\xed\xa0\x80",
                                "\xf4\x90\x80\x80", "\xe0\x80\xaf", "\x80"};
  // Each entry is a byte string that is not valid UTF-8.
  for (const std::string& answer : broken) {
    SCOPED_TRACE(answer);
    // On a terminal: refused and asked again.
    const std::string refusal =
        "Sorry, your reply was invalid: the answer is not valid UTF-8 text\n";
    Session text(answer + "\rcaf\xc3\xa9\r", true);
    EXPECT_EQ(askText({.message = "Name:"}, *text.io), "caf\xc3\xa9");
    EXPECT_NE(text.out.str().find(refusal), std::string::npos) << text.out.str();
    Session secret(answer + "\rt\r", true);
    EXPECT_EQ(askPassword({.message = "Token:"}, *secret.io), "t");
    EXPECT_NE(secret.out.str().find(refusal), std::string::npos);
    // From a pipe every line has the same encoding: the prompt fails, without the answer.
    Session piped(answer + "\nvalid\n", false);
    EXPECT_EQ(errorOf([&] { askText({.message = "Name:"}, *piped.io); }),
              "no valid answer to \"Name:\": the answer is not valid UTF-8 text");
    EXPECT_EQ(piped.out.str(), "? Name: \n");
    Session pipedSecret(answer + "\n", false);
    EXPECT_EQ(errorOf([&] { askPassword({.message = "Token:"}, *pipedSecret.io); }),
              "no valid answer to \"Token:\": the answer is not valid UTF-8 text");
  }
}

TEST(UiPrompt, SelectOnTerminalMovesWithArrowsAndJK) {
  struct Case {
    std::string keys;
    std::optional<std::string> defaultOption;
    std::string expected;
  };
  // The test uses three options. k from the first option wraps to "none", and two up-arrows from
  // "none" reach "venv". "\x1bOB" moves down just as "\x1b[B" does.
  const Case cases[] = {
      {"\r", std::nullopt, "venv"},
      {"\r", "docker", "docker"},
      {"\r", "other", "venv"},  // a default that is not an option preselects the first
      {"\x1b[B\r", std::nullopt, "docker"},
      {"\x1bOB\r", std::nullopt, "docker"},
      {"jjk\r", std::nullopt, "docker"},
      {"k\r", std::nullopt, "none"},  // up from the first wraps to the last
      {"\x1b[A\x1b[A\r", "none", "venv"},
      {"x \r", std::nullopt, "venv"},  // other keys do nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Session s(c.keys, true);
    EXPECT_EQ(askSelect({.message = "Mode:",
                         .options = {"venv", "docker", "none"},
                         .defaultOption = c.defaultOption},
                        *s.io),
              c.expected);
    EXPECT_EQ(s.keyboard.entered, 1);
    EXPECT_EQ(s.keyboard.restored, 1);
    const std::string out = s.out.str();
    // Position 0 means that hiding the cursor is the very first thing written.
    EXPECT_EQ(out.find("\x1b[?25l"), 0u) << "the cursor is hidden while choosing";
    EXPECT_NE(out.rfind("\x1b[?25h"), std::string::npos);
  }
}

TEST(UiPrompt, SelectShowsHelpOnQuestionMark) {
  Session s("?j\r", true);
  EXPECT_EQ(askSelect({.message = "Mode:", .options = {"a", "b"}, .help = "Pick wisely."}, *s.io),
            "b");
  EXPECT_NE(s.out.str().find("Pick wisely."), std::string::npos);
}

TEST(UiPrompt, SelectFromPipeTakesNameNumberOrEnter) {
  struct Case {
    std::string input;
    std::string expected;
    bool refused;
  };
  // In the last row "podman" is not an option, and 0 and 3 are out of range for two options, so
  // all three are refused; "1" then picks venv. The refusal line is printed but the refused name
  // never is.
  const Case cases[] = {
      {"docker\n", "docker", false},
      {"2\n", "docker", false},
      {"\n", "venv", false},
      {"podman\n0\n3\n1\n", "venv", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Session s(c.input, false);
    EXPECT_EQ(askSelect({.message = "Mode:", .options = {"venv", "docker"}}, *s.io), c.expected);
    EXPECT_EQ(s.out.str().find(
                  "Sorry, your reply was invalid: answer one of venv, docker (or its number)\n") !=
                  std::string::npos,
              c.refused);
    EXPECT_EQ(s.out.str().find("podman"), std::string::npos) << s.out.str();
  }
}

TEST(UiPrompt, SelectWithoutOptionsFails) {
  Session s("\n", false);
  EXPECT_EQ(errorOf([&] { askSelect({.message = "Account:", .options = {}}, *s.io); }),
            "please provide options to select from");
}

TEST(UiPrompt, SelectValidatorRefusalAsksAgain) {
  Validator notB = [](const std::string& a) -> std::optional<std::string> {
    if (a == "b") return std::string("not b");
    return std::nullopt;
  };
  // j moves to "b" and Enter is refused. k then gives "a", which only works if the highlight stays
  // on "b" when the question is asked again: starting from "a", k would wrap to "b" and be refused
  // a second time.
  Session s("j\rk\r", true);
  EXPECT_EQ(askSelect({.message = "Q:", .options = {"a", "b"}, .validators = {notB}}, *s.io), "a");
  EXPECT_NE(s.out.str().find("Sorry, your reply was invalid: not b"), std::string::npos);
}

TEST(UiPrompt, ConfirmAnswers) {
  struct Case {
    bool terminal;
    std::string input;
    bool defaultYes;
    bool expected;
    bool refused;
  };
  // Piped replies "y" and "YES" both mean yes, so case does not matter; "maybe" and, on a
  // terminal, "yep" are refused before the next reply is taken. An empty reply takes the default.
  const Case cases[] = {
      {false, "\n", true, true, false},      {false, "\n", false, false, false},
      {false, "y\n", false, true, false},    {false, "YES\n", false, true, false},
      {false, "no\n", true, false, false},   {false, "maybe\nn\n", true, false, true},
      {true, "\r", false, false, false},     {true, "Y\r", false, true, false},
      {true, "yep\ry\r", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Session s(c.input, c.terminal);
    EXPECT_EQ(askConfirm({.message = "Sure?", .defaultYes = c.defaultYes}, *s.io), c.expected);
    const std::string out = s.out.str();
    EXPECT_NE(out.find(c.defaultYes ? "? Sure? (Y/n) " : "? Sure? (y/N) "), std::string::npos);
    EXPECT_EQ(out.find("Sorry, your reply was invalid: ") != std::string::npos, c.refused);
  }
}

}  // namespace
}  // namespace ostrel::ui
