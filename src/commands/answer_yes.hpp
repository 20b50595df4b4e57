#pragma once
// The --yes (-y) flag of the commands that may ask for confirmation, for scripts: every
// confirmation is answered yes and still shown, with "Yes" after its question.
#include "cli/command.hpp"
#include "ui/prompt.hpp"

namespace ostrel::commands {

// Registers --yes/-y on `cmd`.
inline void addYesFlag(cli::Command& cmd) {
  cmd.flags.addBool("yes", "y", false,
                    "Answer yes to every confirmation (each question is still shown, with \"Yes\" "
                    "after it)");
}

// Makes the confirmations asked on `prompt` answer yes when --yes was given to `cmd`.
inline void applyYesFlag(const cli::Command& cmd, ui::PromptIO& prompt) {
  prompt.answerYes = cmd.flags.getBool("yes");
}

}  // namespace ostrel::commands
