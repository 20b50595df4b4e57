#include "commands/commands.hpp"
#include "sys/startup.hpp"
#include "sys/stop_signals.hpp"

int main(int argc, char** argv) {
  ostrel::sys::prepareProcess();
  // Before any thread exists, so that every thread inherits the blocked stop signals.
  ostrel::sys::startStopSignals();
  return ostrel::commands::Execute(argc, argv);
}
