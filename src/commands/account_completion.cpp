/*
 * Builds a shell-completion source that reads the configuration file on each request and offers
 * its account names, each described by its environment host.
 */
#include "commands/account_completion.hpp"

#include "config/store.hpp"

namespace ostrel::commands {

cli::ValueCompletion accountNameCompletion(const Context& ctx) {
  return {.candidates =
              [&ctx](const std::vector<std::string>&) {
                std::vector<cli::Candidate> names;
                try {
                  config::configurationData data =
                      config::readConfigurationFile(configurationPath(ctx));
                  for (const auto& [name, account] : data.accounts) {
                    names.push_back({name, account.ostrelEnv});
                  }
                } catch (const std::exception&) {
                  // Completion must never print an error into the user's command line.
                }
                return names;
              },
          .fileNames = false};
}

}  // namespace ostrel::commands
