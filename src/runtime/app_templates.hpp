#pragma once
// The app templates built into the executable (templates/ of the source tree, embedded at build
// time) and the copy of one template into a new app folder.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sys/paths.hpp"

namespace ostrel::runtime {

// One embedded file: its path below templates/ ("simple/app.py") and its bytes.
struct EmbeddedFile {
  std::string_view path;
  std::string_view bytes;
};

// Every embedded template file, sorted by path (generated at build time).
std::span<const EmbeddedFile> embeddedTemplateFiles();

// One entry of a template tree: a folder or a file, with its path below templates/.
struct TemplateEntry {
  std::string path;  // e.g. "tree", "tree/app", "tree/app/__init__.py"
  bool isFolder = false;
  std::string_view bytes;  // file contents; empty for folders
};

// The names of the built-in templates, as their top folders are called.
inline constexpr std::string_view simpleTemplate = "simple";
inline constexpr std::string_view treeTemplate = "tree";
inline constexpr std::string_view demoTemplate = "demo";

// The tree below the top folder `top` of `files`, in walk order: depth first, a folder before its
// contents, the entries of each folder in byte order of their names; the top folder comes first.
// Throws Error when no file lies below `top`.
std::vector<TemplateEntry> templateTree(std::span<const EmbeddedFile> files, std::string_view top);

// The same for the embedded templates.
std::vector<TemplateEntry> templateTree(std::string_view top);

// `bytes` with the first "X.X.X" replaced by `sdkVersion` (unchanged when there is none).
std::string replaceSDKPlaceholder(std::string_view bytes, const std::string& sdkVersion);

// Copies `tree` (from templateTree) into the existing folder `appDir`, entry by entry in walk
// order: folders with mode 0744, files with mode 0600, the SDK placeholder replaced in files named
// requirements.txt. Every target is checked first: when any of them exists, nothing is written
// and Error "already present in <appDir>: <paths>; nothing was written" names them all. A later
// failure throws Error with the system's text after removing what this copy wrote.
void copyAppFiles(const std::vector<TemplateEntry>& tree, const std::filesystem::path& appDir,
                  const std::string& sdkVersion);

// Creates the folder `name` in the working folder `here` (one level, mode 0744). Throws Error
// with the system's text, e.g. "mkdir my-app: file exists" (here's own error when it is unknown).
void createAppFolder(const sys::WorkingFolder& here, const std::string& name);

}  // namespace ostrel::runtime
