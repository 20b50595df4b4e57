#pragma once
// What `publish --dry-run` and `ci-publish --dry-run` report: the publication that would be
// requested and the archive that would be uploaded, after every local step and no request.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "publication/archive.hpp"

namespace ostrel::publication {

struct DryRunSummary {
  std::string registeredName;
  std::string tag;
  std::string appDir;                             // absolute app folder
  std::vector<PackedFile> files;                  // in archive order
  int64_t archiveBytes = 0;                       // size of the .tar.gz
  std::optional<nlohmann::ordered_json> context;  // ci-publish: the CI context record it sends

  // The sum of the files' sizes.
  int64_t fileBytes() const;
};

// The summary of the archive at `archivePath` holding `files`; throws Error when its size
// cannot be read.
DryRunSummary summarizeDryRun(const std::string& registeredName, const std::string& tag,
                              const std::string& appDir, std::vector<PackedFile> files,
                              const std::string& archivePath);

// The text form: "Would publish <name> with tag <tag> from <folder>", one line "<size>\t<path>"
// per file, then "<N> files, <bytes> bytes, archive <bytes> bytes"; control characters in
// names are shown as ui::escapeControlCharacters writes them.
std::string dryRunText(const DryRunSummary& summary);

// The JSON form: registered_name, tag, app_dir, files (path, size), file_bytes, archive_bytes,
// and context when the summary has one.
nlohmann::ordered_json dryRunJson(const DryRunSummary& summary);

}  // namespace ostrel::publication
