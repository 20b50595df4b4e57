// Build-time tool: writes the manual pages of ostrel-cli, one per command, from the same command
// tree that prints --help. Usage: gen_man_pages OUTDIR EPOCH [VERSION]
//   OUTDIR   folder that receives <page>.1 files (created when missing)
//   EPOCH    seconds since 1970 (SOURCE_DATE_EPOCH) giving the date printed in every page
//   VERSION  the stamped version (v1.2.3); missing or empty for an unreleased build
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/completion.hpp"
#include "cli/help.hpp"
#include "cli/help_command.hpp"
#include "cli/man_page.hpp"
#include "commands/commands.hpp"

namespace {

using ostrel::cli::ManEntry;
using ostrel::cli::ManSection;

// Every variable the client reads.
ManSection environmentSection() {
  // The listed variables are handed to manPages as one of the rootSections that main sets on
  // ManInfo.
  return {"Environment",
          {
              {"HOME",
               "The home folder; the configuration and the install folders live in "
               "$HOME/.ostrel. Every command stops when it is not set."},
              {"OSTREL_ENV, OSTREL_DEV, OSTREL_TOKEN",
               "Environment host, e-mail address and personal token used when no "
               "configuration file exists (continuous integration)."},
              {"https_proxy, HTTPS_PROXY, http_proxy, all_proxy, ALL_PROXY, no_proxy, NO_PROXY",
               "Proxies for the requests to the platform and the system service."},
              {"SSL_CERT_FILE, SSL_CERT_DIR",
               "A CA bundle file or a folder of CA certificates that replaces the system trust "
               "store. Certificates are always verified."},
              {"CURL_CA_BUNDLE", "The CA bundle file when SSL_CERT_FILE is not set."},
              {"OSTREL_HTTP_REUSE",
               "Set to \"0\" to give every request a connection of its own instead of reusing "
               "connections within a run."},
              {"OSTREL_NO_UPDATE_NOTIFIER",
               "Set to anything but empty, \"0\" or \"false\" to skip the check for a newer "
               "CLI version (no request, no line)."},
              {"NO_COLOR", "When set, no colours are printed."},
              {"TERM", "Colours are printed only on a terminal whose type is not \"dumb\"."},
              {"TMPDIR",
               "Folder of the temporary archives of publish and ci-publish "
               "(default /tmp); handed on to docker containers."},
              {"PATH", "Where python3, pip, docker, curl and ping are looked up."},
              {"DOCKER_TOOLBOX_INSTALL_PATH",
               "When set, docker mode converts the volume paths for Docker Toolbox."},
              {"TF_BUILD, GITHUB_ACTIONS, GITLAB_CI",
               "Recognise Azure Pipelines (TF_BUILD=True), GitHub Actions (GITHUB_ACTIONS=true) "
               "and GitLab CI/CD (GITLAB_CI=true) in ci-publish, which then reads the tag, "
               "commit and run description from the pipeline's own variables."},
          }};
}

// The second root section: paths the client reads or writes, relative to $HOME/.ostrel, plus the
// backup executable kept beside the running one.
ManSection filesSection() {
  return {
      "Files",
      {
          {"~/.ostrel/configuration",
           "The configured accounts (TOML, readable by its owner only), written by configure "
           "and the account commands."},
          {"~/.ostrel/configuration.lock",
           "Empty lock file beside the configuration: configure, the account commands and the "
           "merge of an older configuration hold an exclusive lock on it from reading the "
           "configuration to replacing it, so that runs at the same time take turns."},
          {"~/.ostrel/credentials",
           "The configuration file of older releases; merged into the configuration once."},
          {"~/.ostrel/ostrel-installs/NAME-specific/",
           "Install folder of the app whose folder is named NAME: the marker "
           ".installsuccess, the pip-cache of docker mode, and signals/reload, which the "
           "reload watcher of start writes."},
          {".ostrel-cli.old", "The previous executable, kept beside the running one by upgrade."},
      }};
}

// Formats the epoch in UTC, so every machine prints the same date for the same EPOCH; for example,
// 0 gives 1970-01-01. The 16-byte buffer holds the ten characters and the terminator.
std::string isoDate(std::time_t epoch) {
  std::tm utc{};
  gmtime_r(&epoch, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 means wrong arguments and 1 means a page could not be written.
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: gen_man_pages OUTDIR EPOCH [VERSION]\n";
    return 2;
  }
  const std::filesystem::path outdir = argv[1];
  // An absent VERSION and an empty one both end up empty, which the source line below prints as
  // "unreleased".
  const std::string version = argc == 4 ? argv[3] : "";
  // The tree as ostrel-cli builds it, with the commands and flags its parser adds.
  // Only the tree's descriptions are read here; no command runs, so the context is a stand-in.
  std::ostringstream unused;
  // The prompt reads from an empty stream and writes into the same discarded buffer as out and
  // err, so nothing reaches the real terminal.
  std::istringstream noInput;
  ostrel::ui::PromptIO prompt{noInput, unused};
  ostrel::commands::Context ctx{.out = unused,
                                .err = unused,
                                .terminal = {},
                                .prompt = prompt,
                                .runner = ostrel::sys::systemProcessRunner(),
                                .terminateChildren = {},
                                .http = {},
                                .home = "",
                                .workingFolder = {},
                                .getenv = ostrel::sys::processEnvironment(),
                                .sleep = {},
                                .programName = "ostrel-cli"};
  // The root is owned here and must stay alive while manPages walks it below.
  std::unique_ptr<ostrel::cli::Command> root = ostrel::commands::buildCommandTree(ctx);
  ostrel::cli::addHelpCommand(*root, unused);
  ostrel::cli::addCompletionCommand(*root, unused);
  // Adds the help flags once the help and completion commands are in the tree.
  ostrel::cli::addHelpFlags(*root);

  ostrel::cli::ManInfo info;
  // EPOCH is parsed with std::stoll. Text that does not start with a number makes it throw, and
  // nothing here catches the exception.
  info.date = isoDate(static_cast<std::time_t>(std::stoll(argv[2])));
  // For example, VERSION v1.2.3 gives the source "ostrel-cli v1.2.3".
  info.source = "ostrel-cli " + (version.empty() ? std::string("unreleased") : version);
  info.manual = "ostrel-cli manual";
  info.rootSections = {environmentSection(), filesSection()};

  // Creates missing parent folders as well and does nothing when OUTDIR already exists.
  std::filesystem::create_directories(outdir);
  for (const ostrel::cli::ManPage& page : ostrel::cli::manPages(*root, info)) {
    // Each page goes to NAME.1. Binary mode keeps the newlines unchanged, and trunc replaces any
    // older page of the same name.
    std::ofstream out(outdir / (page.name + ".1"), std::ios::binary | std::ios::trunc);
    out << page.text;
    // A failed open or write both show up here. The first failing page stops the run, and the
    // pages written before it stay in OUTDIR.
    if (!out.flush()) {
      std::cerr << "gen_man_pages: cannot write " << (outdir / (page.name + ".1")) << "\n";
      return 1;
    }
  }
  return 0;
}
