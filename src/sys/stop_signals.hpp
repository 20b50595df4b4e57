#pragma once
// The one owner of the signals that stop the client: SIGINT, SIGTERM, SIGHUP and SIGQUIT.
//
// startStopSignals, called first thing in main, blocks them in the main thread before any other
// thread exists, so that every thread started later (the spinner's, the gzip workers, libcurl's
// resolver threads) inherits the mask, and starts one thread that takes them with sigwaitinfo.
// That thread acts on each signal under one lock:
//  - while the client waits for children (watchChild), it passes the signal on to each child's
//    process group, except to a child that holds the terminal when the terminal itself sent the
//    signal (it had it already), and notes it for the thread that waits: that thread ends the
//    client once the child has ended, so no step is left running on its own;
//  - otherwise it puts the terminal back (sys/terminal_restore.hpp), removes the registered
//    temporary paths (sys/cleanup_registry.hpp) and ends the process of the signal.
// A signal the process was started with ignored (nohup, `trap '' HUP`) stays ignored: it is not
// blocked, not taken and not passed on. SIGPIPE, which the system sends to the thread that wrote,
// cannot be taken that way: its handler removes the registered paths and ends the process of it.
#include <functional>

namespace ostrel::sys {

// Blocks the stop signals and starts the thread that takes them; installs the SIGPIPE handler.
// Must run before any other thread exists; later calls do nothing.
void startStopSignals() noexcept;

// Holds the lock under which the signal thread acts, for its lifetime (nesting is fine): a stop
// signal arriving meanwhile is acted upon once the last holder lets go. Held while a temporary
// path is made and registered (an end in between would leave it behind) and while a child is
// started and watched.
class StopSignalsHeld {
 public:
  StopSignalsHeld() noexcept;
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
};

// Watches the child `pid`, which leads a process group of its own: stop signals are passed on to
// that group from now on. `terminalFd` is the descriptor of the terminal the child was given
// (its group is the terminal's foreground group), -1 for none. Call under StopSignalsHeld, right
// after starting the child.
void watchChild(int pid, int terminalFd);

// Stops watching the child `pid` and returns the last stop signal passed on to it (0: none).
// Call under StopSignalsHeld, before the child is reaped: until then its number, and its group's,
// cannot belong to another process.
int unwatchChild(int pid);

// Calls `visit` with the id of every watched child, under the lock.
void visitWatchedChildren(const std::function<void(int pid)>& visit);

// Waits until no child is watched any more, at most `milliseconds`; true when none is.
bool awaitNoWatchedChildren(long milliseconds);

// Ends the process the way `signal` ends it by default (the parent sees "killed by signal"),
// after putting the terminal back, removing the registered temporary paths and flushing standard
// output; a signal whose default is not to end the process gives exit status 128 + signal. For
// the stop signals that reached the client. Does not return.
[[noreturn]] void endBySignal(int signal);

}  // namespace ostrel::sys
