#include "commands/context.hpp"

#include <iostream>
#include <thread>

#include "config/lookups.hpp"
#include "config/paths.hpp"
#include "platform/credentials.hpp"
#include "ui/terminal.hpp"

namespace ostrel::commands {

namespace {

platform::systemAPI systemAPIWithCheck(const Context& ctx, platform::UpdateCheck check) {
  if (platform::updateCheckOptedOut(ctx.getenv(platform::kNoUpdateNotifierVariable))) {
    check = platform::UpdateCheck::Skip;
  }
  return platform::newSystemAPI(check, ctx.messages(), ctx.http(), ctx.programName,
                                ctx.dpkgInfoFolder);
}

}  // namespace

Context processContext() {
  sys::EnvironmentLookup getenv = sys::processEnvironment();
  std::string home = config::homePath(getenv);
  return Context{
      .out = std::cout,
      .err = std::cerr,
      .terminal = {ui::stdoutIsTerminal(), ui::colorEnabled(), ui::terminalWidth()},
      .prompt = ui::standardPromptIO(),
      .runner = sys::systemProcessRunner(),
      .terminateChildren = sys::terminateRunningChildren,
      .http = platform::defaultHttpClient,
      .home = std::move(home),
      .getenv = std::move(getenv),
      .sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); },
      .programName = platform::invokedProgramName(),
  };
}

void checkForCLIUpdates(const Context& ctx) {
  systemAPIWithCheck(ctx, platform::UpdateCheck::Run);
  ctx.messages().flush();
}

platform::systemAPI newSystemAPI(const Context& ctx, platform::UpdateCheck check) {
  return systemAPIWithCheck(ctx, check);
}

platform::API newAPI(const Context& ctx, platform::Verify verify) {
  return platform::newAPI(verify, configurationPath(ctx), ctx.getenv, ctx.http());
}

std::string configurationPath(const Context& ctx) {
  return config::configurationFilePath(ctx.home);
}

config::ConfigurationLock lockConfiguration(const Context& ctx) {
  return config::ConfigurationLock(configurationPath(ctx), [&ctx] {
    ctx.err << "INFO: Waiting for another ostrel-cli to finish changing the configuration file"
            << std::endl;
  });
}

std::string isolationMode(const Context& ctx) {
  return config::getConfiguredIsolationMode(ctx.home);
}

runtime::PythonCheckIO pythonCheckIO(const Context& ctx, ui::PromptIO& prompt) {
  runtime::PythonCheckIO io;
  io.pythonCommand = config::getConfiguredPythonCommand(ctx.home);
  io.runner = &ctx.runner;
  io.out = &ctx.messages();
  io.askContinue = [&prompt] {
    return ui::askConfirm({.message = "Do you want to continue anyway?", .defaultYes = false},
                          prompt);
  };
  return io;
}

ui::PromptIO messagesPrompt(const Context& ctx) {
  ui::PromptIO io{ctx.prompt.in, ctx.messages(), ctx.prompt.terminal, ctx.prompt.colour,
                  ctx.prompt.keyboard};
  io.answerYes = ctx.prompt.answerYes;
  return io;
}

}  // namespace ostrel::commands
