#pragma once
// The --yes (-y) flag of the commands that may ask for confirmation, for scripts: every
// confirmation is answered yes and still shown, with "Yes" after its question.
#include "cli/command.hpp"
#include "ui/prompt.hpp"

namespace ostrel::commands {

// Registers --yes/-y on `cmd`, bound to `field`.
inline void addYesFlag(cli::Command& cmd, bool* field) {
  cmd.flags.addBool("yes", "y", false,
                    "Answer yes to every confirmation (each question is still shown, with \"Yes\" "
                    "after it)",
                    field);
}

// Makes the confirmations asked on `prompt` answer yes when --yes was given (`yes`).
inline void applyYesFlag(bool yes, ui::PromptIO& prompt) { prompt.answerYes = yes; }

}  // namespace ostrel::commands
