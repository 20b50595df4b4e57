// Answers piped to the prompts (one line per answer): the configure dialogue with and without
// present values, a single choice and a confirmation. A dialogue that ends returns only answers
// its validators accept; any input ends it, with an answer or an error.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "commands/account_dialog.hpp"
#include "error.hpp"
#include "fuzz_support.hpp"
#include "ui/prompt.hpp"

namespace config = ostrel::config;
namespace ui = ostrel::ui;
using ostrel::fuzz::check;

namespace {

// True when the text is empty or holds only the six ASCII white-space characters.
bool blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// If the dialogue throws ostrel::Error, the input is accepted without checks; if it returns an
// account, the account must satisfy every rule below.
void checkDialogue(const std::string& input, const config::configurationAccount& present) {
  std::istringstream in(input);
  std::ostringstream out;
  // Answers are read only from the fuzz input, and prompt text goes to a buffer that is never
  // examined.
  ui::PromptIO io{in, out, false, false, nullptr};
  // Counts calls of the credential callback; a completed dialogue must have made exactly one call.
  int checks = 0;
  config::configurationAccount account;
  try {
    // The last callback answers nullopt for any text it is given.
    account = ostrel::commands::promptConfiguration(
        present, [&](const std::string&, const std::string&, const std::string&) { ++checks; },
        [](const std::string&) { return std::nullopt; }, io);
  } catch (const ostrel::Error&) {
    return;
  }
  check(checks == 1, "the credentials are checked once");
  check(!blank(account.ostrelEnv) && !blank(account.ostrelDev),
        "environment and e-mail address are never blank", account.ostrelEnv);
  // A blank token is accepted as typed and stored trimmed, so it may end up empty.
  check(account.ostrelToken.empty() ||
            (!blank(account.ostrelToken.substr(0, 1)) &&
             !blank(account.ostrelToken.substr(account.ostrelToken.size() - 1))),
        "the token is stored without surrounding white space", account.ostrelToken);
  // Only the two offered modes may be stored, whatever text was typed.
  check(account.isolationMode == "venv" || account.isolationMode == "docker",
        "the isolation mode is one of the options", account.isolationMode);
  // Only venv mode may keep a Python folder.
  check(account.isolationMode == "venv" || account.pythonPath.empty(),
        "docker mode keeps no Python folder", account.pythonPath);
  if (account.isolationMode == "venv") {
    // Re-checks the stored folder with the validator built for python3; nullopt means the folder
    // passes.
    check(ostrel::commands::pythonPathValidator("python3")(account.pythonPath) == std::nullopt,
          "the Python folder holds python3", account.pythonPath);
  }
}

void checkChoice(const std::string& input) {
  // Besides the two modes, the list holds "3", a text that looks like a number, and an empty
  // option, which required() must keep from being the answer.
  const std::vector<std::string> options{"venv", "docker", "3", ""};
  std::istringstream in(input);
  std::ostringstream out;
  ui::PromptIO io{in, out, false, false, nullptr};
  try {
    const std::string answer = ui::askSelect({.message = "Pick:",
                                              .options = options,
                                              .defaultOption = "docker",
                                              .validators = {ui::required()}},
                                             io);
    check(std::find(options.begin(), options.end(), answer) != options.end() && !answer.empty(),
          "a choice is one of the accepted options", answer);
  } catch (const ostrel::Error&) {
  }
}

// Checks only that a confirmation returns or throws ostrel::Error for any input; the answer itself
// is not examined.
void checkConfirm(const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  ui::PromptIO io{in, out, false, false, nullptr};
  try {
    ui::askConfirm({.message = "Continue?", .defaultYes = true, .help = "yes or no"}, io);
  } catch (const ostrel::Error&) {
  }
}

}  // namespace

// Each of the four prompts gets the whole input on its own stream, so what one prompt reads does
// not shift the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = ostrel::fuzz::text(data, size);
  checkDialogue(input, {});
  // The second run starts from a complete docker account, so answers that keep present values are
  // held to the same rules.
  checkDialogue(input, {.isolationMode = "docker",
                        .pythonPath = "",
                        .ostrelEnv = "env.example",
                        .ostrelDev = "ann@example.org",
                        .ostrelToken = "present-token"});
  checkChoice(input);
  checkConfirm(input);
  return 0;
}
