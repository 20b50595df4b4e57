/*
 * Builds the process context from the real streams, terminal, environment and working folder, and
 * derives from any context the objects that commands use. These include system and platform
 * clients, credentials, the configuration lock, the isolation mode, the Python command and
 * prompts. Configuration reads all go through ctx.configuration.data(), and messages go through
 * ctx.messages(), so JSON mode moves them to standard error. The update check is skipped whenever
 * the opt-out variable asks for that, whatever check the caller requested.
 */
#include "commands/context.hpp"

#include <iostream>
#include <thread>

#include "config/lookups.hpp"
#include "config/paths.hpp"
#include "ui/terminal.hpp"

namespace ostrel::commands {

namespace {

platform::systemAPI systemAPIWithCheck(const Context& ctx, platform::UpdateCheck check) {
  // The opt-out overrides the caller: even UpdateCheck::Run becomes Skip, so both newSystemAPI and
  // checkForCLIUpdates honour it.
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
  sys::WorkingFolder workingFolder = sys::currentWorkingFolder();
  return Context{
      .out = std::cout,
      .err = std::cerr,
      .terminal = {ui::stdoutIsTerminal(), ui::colorEnabled(), ui::terminalWidth()},
      .prompt = ui::standardPromptIO(),
      .runner = sys::systemProcessRunner(),
      .terminateChildren = sys::terminateRunningChildren,
      .http = platform::defaultHttpClient,
      .home = std::move(home),
      .workingFolder = std::move(workingFolder),
      .getenv = std::move(getenv),
      .sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); },
      .programName = platform::invokedProgramName(),
  };
}

void checkForCLIUpdates(const Context& ctx) {
  // The client is built only for the update check it runs and is then dropped. The flush makes the
  // check's line appear before the command's own output.
  systemAPIWithCheck(ctx, platform::UpdateCheck::Run);
  ctx.messages().flush();
}

platform::systemAPI newSystemAPI(const Context& ctx, platform::UpdateCheck check) {
  return systemAPIWithCheck(ctx, check);
}

platform::Credentials getCredentials(const Context& ctx) {
  const std::optional<config::configurationData>& file = ctx.configuration.data();
  // Without a configuration file, the environment variables decide. With one, the environment is
  // ignored entirely.
  if (!file) return platform::environmentCredentials(ctx.getenv);
  platform::Credentials credentials;
  credentials.source = platform::CredentialSource::ConfigurationFile;
  // With no active account the three fields stay empty, yet the source still says
  // ConfigurationFile.
  if (const config::configurationAccount* active = config::activeAccount(file)) {
    credentials.environment = active->ostrelEnv;
    credentials.username = active->ostrelDev;
    credentials.token = active->ostrelToken;
  }
  return credentials;
}

platform::API newAPI(const Context& ctx, platform::Verify verify) {
  return platform::newAPI(verify, getCredentials(ctx), ctx.http());
}

std::string configurationPath(const Context& ctx) {
  return config::configurationFilePath(ctx.home);
}

config::ConfigurationLock lockConfiguration(const Context& ctx) {
  // The callback captures the context by reference, so the context must outlive any wait on the
  // lock.
  return config::ConfigurationLock(configurationPath(ctx), [&ctx] {
    ctx.err << "INFO: Waiting for another ostrel-cli to finish changing the configuration file"
            << std::endl;
  });
}

runtime::IsolationMode isolationMode(const Context& ctx) {
  return runtime::parseIsolationMode(config::getConfiguredIsolationMode(ctx.configuration.data()));
}

std::optional<runtime::IsolationMode> configuredIsolationMode(const Context& ctx) {
  return runtime::tryParseIsolationMode(
      config::getConfiguredIsolationMode(ctx.configuration.data()));
}

std::string pythonCommand(const Context& ctx) {
  return config::getConfiguredPythonCommand(ctx.configuration.data());
}

std::string absolutePath(const Context& ctx, const std::string& path) {
  return sys::absolutePath(path, ctx.workingFolder);
}

runtime::PythonCheckIO pythonCheckIO(const Context& ctx, ui::PromptIO& prompt) {
  runtime::PythonCheckIO io;
  io.pythonCommand = pythonCommand(ctx);
  io.runner = &ctx.runner;
  io.out = &ctx.messages();
  io.askContinue = [&prompt] {
    return ui::askConfirm({.message = "Do you want to continue anyway?", .defaultYes = false},
                          prompt);
  };
  return io;
}

ui::PromptIO messagesPrompt(const Context& ctx) {
  // Same input, terminal, colour and keyboard as the context prompt. Only the output stream
  // changes to the messages stream, so in JSON mode the questions go to standard error.
  ui::PromptIO io{ctx.prompt.in, ctx.messages(), ctx.prompt.terminal, ctx.prompt.colour,
                  ctx.prompt.keyboard};
  // answerYes is not among the constructor arguments, so it is copied separately to keep the --yes
  // behaviour.
  io.answerYes = ctx.prompt.answerYes;
  return io;
}

}  // namespace ostrel::commands
