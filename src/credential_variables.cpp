/*
 * Strips the credential variables from a child's added environment and marks them removed, so
 * inherited copies are dropped too.
 */
#include "credential_variables.hpp"

#include <algorithm>

namespace ostrel {

void withholdCredentials(sys::ProcessSpec& process) {
  const auto isCredential = [](const auto& entry) {
    return std::find(kCredentialVariables.begin(), kCredentialVariables.end(), entry.first) !=
           kCredentialVariables.end();
  };
  auto& added = process.env;
  // Erase-remove drops every added entry whose name is a credential variable.
  added.erase(std::remove_if(added.begin(), added.end(), isCredential), added.end());
  process.removedEnv.insert(process.removedEnv.end(), kCredentialVariables.begin(),
                            kCredentialVariables.end());
}

}  // namespace ostrel
