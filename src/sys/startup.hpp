#pragma once
// What the process settles about itself before anything else runs: it holds a platform token,
// so it never dumps core, and it needs its children's exit statuses.

namespace ostrel::sys {

// Makes the process non-dumpable (no core file, no tracing or reading of its memory by other
// processes of the user; children start dumpable again when they exec), notes the signals it
// was started with ignored (its children keep them ignored, see inheritedAsIgnored), and sets
// SIGCHLD to its default, since an inherited "ignore" makes the system discard every child's
// exit status. Called once, first thing in main.
void prepareProcess() noexcept;

// True when `signal` was ignored when the process started (nohup, `trap '' HUP`) and
// prepareProcess noted it; false for every signal when prepareProcess was not called. SIGCHLD
// is never reported: the process does not keep it ignored.
bool inheritedAsIgnored(int signal) noexcept;

}  // namespace ostrel::sys
