#pragma once
// Ending a run with a given exit status without a message of ours.

namespace ostrel {

// Ends the run with exit status `code` and no message of ours (a child process or a log line
// has said everything). Thrown instead of exiting on the spot, so that the stack unwinds and
// every guard cleans up; executeCommandLine turns it into the exit status.
struct ExitStatus {
  int code = 1;
};

}  // namespace ostrel
