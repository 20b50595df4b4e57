#include "commands/commands.hpp"

int main(int argc, char** argv) { return ostrel::commands::Execute(argc, argv); }
