#pragma once
// The one-time conversion of the legacy two-file layout (a credentials file beside an older
// configuration file) into the current configuration file.
#include <iosfwd>
#include <string>

namespace ostrel::config {

// Runs only when both `credentialsPath` and `configurationPath` exist: prints its notices to
// `out`, rewrites the configuration file with the `default` profile of both legacy files as
// the single, active account `default` (version 1), and deletes the credentials file. Throws
// ostrel::Error when a legacy file cannot be read or the new file cannot be written or the
// credentials file cannot be deleted.
void mergeConfiguration(const std::string& credentialsPath, const std::string& configurationPath,
                        std::ostream& out);

}  // namespace ostrel::config
