/*
 * Turns the flat list of embedded template files into a folder tree and copies it into an app
 * folder. templateTree keeps the files under one top folder and inserts them into a Node tree
 * whose std::map children give byte order. It then walks the tree depth first into TemplateEntry
 * records. copyAppFiles checks every target before writing, then creates entries in walk order so
 * each folder exists before its contents.
 */
#include "runtime/app_templates.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "error.hpp"
#include "sys/system_error.hpp"
#include "sys/unique_fd.hpp"
#include "sys/write_all.hpp"

namespace ostrel::runtime {

namespace {

// A folder of the template tree being assembled; std::map keeps names in byte order.
struct Node {
  // Nodes start as folders; insert marks only the last piece of a file's path as a file.
  bool isFolder = true;
  std::string_view bytes;
  std::map<std::string, Node> children;
};

// Each piece before a slash becomes a folder, made by operator[] on first use; e.g.
// "app/__init__.py" makes folder "app", then file "__init__.py" inside it.
void insert(Node& root, std::string_view relative, std::string_view bytes) {
  Node* node = &root;
  while (true) {
    const auto slash = relative.find('/');
    if (slash == std::string_view::npos) {
      Node& file = node->children[std::string(relative)];
      file.isFolder = false;
      file.bytes = bytes;
      return;
    }
    node = &node->children[std::string(relative.substr(0, slash))];
    relative.remove_prefix(slash + 1);
  }
}

void walk(const Node& node, const std::string& path, std::vector<TemplateEntry>& out) {
  // Pre-order: a folder is recorded before its children, which lets copyAppFiles create folders
  // before writing into them.
  out.push_back({path, node.isFolder, node.bytes});
  for (const auto& [name, child] : node.children) walk(child, path + "/" + name, out);
}

Error systemError(const char* op, const std::string& path, int errnum) {
  return sys::pathError(op, path, errnum);
}

void writeNewFile(const std::string& path, std::string_view bytes) {
  // O_EXCL: a file the developer already has is never written over.
  sys::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file) throw systemError("open", path, errno);
  if (int error = sys::writeAll(file.get(), bytes); error != 0) {
    throw systemError("write", path, error);
  }
  // Closing is checked as well, so a failed close is reported rather than passed off as a finished
  // file.
  if (file.close() != 0) throw systemError("close", path, errno);
}

// A new folder of the app; its error names `shown` (the path as the user typed it) when given.
void makeFolder(const std::string& path, const std::string& shown = "") {
  if (::mkdir(path.c_str(), 0744) != 0) {
    throw systemError("mkdir", shown.empty() ? path : shown, errno);
  }
}

// Every target checked before anything is written: a copy either lands whole or not at all.
void refuseExistingTargets(
    const std::filesystem::path& appDir,
    const std::vector<std::pair<std::string, const TemplateEntry*>>& targets) {
  std::string present;
  for (const auto& [relative, entry] : targets) {
    struct stat st {};
    const std::string target = (appDir / relative).string();
    // lstat is used so that a dangling symbolic link at the target counts as present.
    if (::lstat(target.c_str(), &st) == 0) {
      present += (present.empty() ? "" : ", ") + relative;
    } else if (errno != ENOENT) {
      throw systemError("lstat", target, errno);
    }
  }
  if (!present.empty()) {
    std::string folder = appDir.string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    throw Error("already present in " + folder + ": " + present + "; nothing was written");
  }
}

}  // namespace

std::vector<TemplateEntry> templateTree(std::span<const EmbeddedFile> files, std::string_view top) {
  Node root;
  const std::string prefix = std::string(top) + "/";
  bool found = false;
  for (const EmbeddedFile& file : files) {
    // The prefix includes the slash, so top "demo" does not match a file under "demo2/".
    if (file.path.substr(0, prefix.size()) != prefix) continue;
    insert(root, file.path.substr(prefix.size()), file.bytes);
    found = true;
  }
  if (!found) throw Error("unknown app template '" + std::string(top) + "'");
  std::vector<TemplateEntry> out;
  walk(root, std::string(top), out);
  return out;
}

std::vector<TemplateEntry> templateTree(std::string_view top) {
  return templateTree(embeddedTemplateFiles(), top);
}

std::string replaceSDKPlaceholder(std::string_view bytes, const std::string& sdkVersion) {
  std::string out(bytes);
  const auto at = out.find("X.X.X");
  if (at != std::string::npos) out.replace(at, 5, sdkVersion);
  return out;
}

void copyAppFiles(const std::vector<TemplateEntry>& tree, const std::filesystem::path& appDir,
                  const std::string& sdkVersion) {
  if (tree.empty()) return;
  // The first entry is the template's top folder: it stands for appDir itself.
  const std::string base = tree.front().path + "/";
  std::vector<std::pair<std::string, const TemplateEntry*>> targets;
  // Entry 0 is skipped; with base "tree/", entry "tree/app/x.py" becomes target "app/x.py".
  for (std::size_t i = 1; i < tree.size(); ++i) {
    targets.emplace_back(tree[i].path.substr(base.size()), &tree[i]);
  }
  refuseExistingTargets(appDir, targets);
  // Written in walk order; on a failure what this copy made is removed again, newest first.
  std::vector<std::string> made;
  try {
    for (const auto& [relative, entry] : targets) {
      const std::string target = (appDir / relative).string();
      if (entry->isFolder) {
        makeFolder(target);
      } else if (std::filesystem::path(relative).filename() == "requirements.txt") {
        writeNewFile(target, replaceSDKPlaceholder(entry->bytes, sdkVersion));
      } else {
        writeNewFile(target, entry->bytes);
      }
      made.push_back(target);
    }
  } catch (const Error&) {
    // Newest first empties each folder before ::remove deletes it; the original error is then
    // rethrown.
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::remove(it->c_str());
    throw;
  }
}

void createAppFolder(const sys::WorkingFolder& here, const std::string& name) {
  // A working folder that could not be determined is reported as a mkdir failure naming `name`.
  if (here.error != 0) throw systemError("mkdir", name, here.error);
  makeFolder((std::filesystem::path(here.path) / name).string(), name);
}

}  // namespace ostrel::runtime
