/*
 * Builds the dry-run report. summarizeDryRun reads the archive's size from disk and packs it with
 * the file list into a DryRunSummary. dryRunText and dryRunJson then render that summary each on
 * their own, and neither touches the file system. summarizeDryRun therefore has to run while the
 * archive file still exists.
 */
#include "publication/dry_run.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "error.hpp"
#include "ui/control_characters.hpp"

namespace ostrel::publication {

// Sums the sizes recorded in the list, not what is on disk now; an empty list gives 0, so the text
// ends "0 files, 0 bytes, archive N bytes".
int64_t DryRunSummary::fileBytes() const {
  int64_t total = 0;
  for (const PackedFile& file : files) total += file.size;
  return total;
}

DryRunSummary summarizeDryRun(const std::string& registeredName, const std::string& tag,
                              const std::string& appDir, std::vector<PackedFile> files,
                              const std::string& archivePath) {
  std::error_code error;
  const auto size = std::filesystem::file_size(archivePath, error);
  // The error_code overload of file_size is used so that a missing or unreadable archive becomes
  // an Error naming the path instead of a std::filesystem::filesystem_error.
  if (error) throw Error(fmt::format("stat {}: {}", archivePath, error.message()));
  // context starts empty, so dryRunJson leaves that key out unless a caller fills it in.
  return DryRunSummary{registeredName, tag, appDir, std::move(files), static_cast<int64_t>(size),
                       std::nullopt};
}

std::string dryRunText(const DryRunSummary& summary) {
  using ui::escapeControlCharacters;
  // Names of files and folders may hold any byte but "/" and NUL: shown, not sent to the
  // terminal as controls.
  std::string text = fmt::format(
      "Would publish {} with tag {} from {}\n", escapeControlCharacters(summary.registeredName),
      escapeControlCharacters(summary.tag), escapeControlCharacters(summary.appDir));
  for (const PackedFile& file : summary.files)
    text += fmt::format("{}\t{}\n", file.size, escapeControlCharacters(file.path));
  text += fmt::format("{} files, {} bytes, archive {} bytes\n", summary.files.size(),
                      summary.fileBytes(), summary.archiveBytes);
  return text;
}

// ordered_json keeps keys in insertion order, so the output lists them as assigned below rather
// than sorted.
nlohmann::ordered_json dryRunJson(const DryRunSummary& summary) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["registered_name"] = summary.registeredName;
  out["tag"] = summary.tag;
  out["app_dir"] = summary.appDir;
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const PackedFile& file : summary.files) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["path"] = file.path;
    entry["size"] = file.size;
    files.push_back(std::move(entry));
  }
  out["files"] = std::move(files);
  out["file_bytes"] = summary.fileBytes();
  out["archive_bytes"] = summary.archiveBytes;
  if (summary.context) out["context"] = *summary.context;
  return out;
}

}  // namespace ostrel::publication
