#pragma once
// The environment variables that carry the platform credentials, and keeping them from a child
// process that has no business with them: install steps (whose package installers run code from
// any package an app requires) and the trial run of a downloaded client. Every layer above `sys`
// may use this; the names belong to the product, so `sys` does not.
#include <array>

#include "sys/process.hpp"

namespace ostrel {

// The environment host, the account's e-mail address and its token.
inline constexpr std::array<const char*, 3> kCredentialVariables = {"OSTREL_ENV", "OSTREL_DEV",
                                                                    "OSTREL_TOKEN"};

// Keeps the platform credentials away from `process`: none of kCredentialVariables is added to
// its environment, nor inherited from the client's own (where CI runs keep them).
void withholdCredentials(sys::ProcessSpec& process);

}  // namespace ostrel
