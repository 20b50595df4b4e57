#include "commands/commands.hpp"
#include "sys/startup.hpp"

int main(int argc, char** argv) {
  ostrel::sys::prepareProcess();
  return ostrel::commands::Execute(argc, argv);
}
