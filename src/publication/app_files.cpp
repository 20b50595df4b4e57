/*
 * Builds the list of files to publish from one of two sources. When the app folder opens as a
 * repository, getAppFiles takes the paths committed at HEAD, appends those of each submodule
 * declared in `.gitmodules`, and filterRepositoryPaths then drops venv paths and client copies.
 * When no repository opens there, or the git listing throws Error, WalkState walks the folder on
 * disk and consults IgnoreRules built from the repository that holds the folder. Notices go to
 * `out` in the order their cases are met.
 */
#include "publication/app_files.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "error.hpp"
#include "publication/git_repository.hpp"
#include "publication/ignore_rules.hpp"
#include "sys/folder_listing.hpp"
#include "sys/system_error.hpp"
#include "ui/control_characters.hpp"

namespace ostrel::publication {
namespace {

// Printed once per filterRepositoryPaths call. In the folder walk it is printed for `venv` and
// again for every folder beneath it, because those paths also start with "venv/".
constexpr const char* kVenvNotice =
    "INFO: Encountered virtual environment in app folder. The virtual environment folder is "
    "excluded from file upload";
constexpr const char* kClientNotice =
    "INFO: Encountered ostrel-cli in app folder. The ostrel-cli is excluded from file upload";

// Only the top level counts: "venv" and "venv/lib/x.py" match, while "app/venv/x" and "venvs/x" do
// not.
bool isVenvPath(const std::string& path) { return path == "venv" || path.starts_with("venv/"); }
// Exact top-level names only, so "bin/ostrel-cli" is kept.
bool isClientPath(const std::string& path) {
  return path == "ostrel-cli" || path == "ostrel-cli.exe";
}

// Shared by getTrackedFiles and visitTreeEntry through git_tree_walk's payload. `error` is set
// only when the callback stops the walk.
struct TreeWalk {
  git_odb* odb = nullptr;
  std::vector<std::string> paths;
  std::string error;
};

// `root` is the parent's path with a trailing slash ("" at the top, "src/" below), so "src/" +
// "main.py" gives "src/main.py". Returning 0 for a tree lets the pre-order walk descend into it.
// Commit entries are submodule links that have no blob here; submodules are listed separately
// through `.gitmodules`.
int visitTreeEntry(const char* root, const git_tree_entry* entry, void* payload) {
  auto* walk = static_cast<TreeWalk*>(payload);
  git_object_t type = git_tree_entry_type(entry);
  if (type == GIT_OBJECT_TREE || type == GIT_OBJECT_COMMIT) return 0;
  std::string path = std::string(root) + git_tree_entry_name(entry);
  // A tree that names a blob missing from the object database fails the whole listing. The
  // negative return aborts git_tree_walk, and getAppFiles then falls back to the folder walk.
  if (!git_odb_exists(walk->odb, git_tree_entry_id(entry))) {
    char hex[GIT_OID_HEXSZ + 1];
    git_oid_tostr(hex, sizeof hex, git_tree_entry_id(entry));
    walk->error = "object not found: " + std::string(hex) + " (" + path + ")";
    return -1;
  }
  walk->paths.push_back(std::move(path));
  return 0;
}

using ConfigHandle = GitHandle<git_config, git_config_free>;
using OdbHandle = GitHandle<git_odb, git_odb_free>;

// `name` is the key part between "submodule." and ".path"; `path` is that key's configured value.
struct DeclaredSubmodule {
  std::string name;
  std::string path;
};

// Submodules as `.gitmodules` in the working tree declares them, in file order.
std::vector<DeclaredSubmodule> declaredSubmodules(const std::string& workdir) {
  // The work-tree path from libgit2 ends with '/', so plain concatenation yields the file path.
  std::string file = workdir + ".gitmodules";
  struct stat st {};
  // A missing `.gitmodules` means no submodules, not an error.
  if (::stat(file.c_str(), &st) != 0) return {};
  git_config* raw = nullptr;
  if (git_config_open_ondisk(&raw, file.c_str()) != 0) {
    throw Error(lastGitError("could not read .gitmodules"));
  }
  ConfigHandle config(raw);
  std::vector<DeclaredSubmodule> found;
  auto collect = [](const git_config_entry* entry, void* payload) {
    std::string key = entry->name;
    const std::string head = "submodule.", tail = ".path";
    // The length check demands a non-empty name. "submodule.lib.x.path" = "lib/x" yields name
    // "lib.x"; keys such as "submodule.lib.x.url" are passed over.
    if (key.size() > head.size() + tail.size() && key.starts_with(head) && key.ends_with(tail)) {
      auto* list = static_cast<std::vector<DeclaredSubmodule>*>(payload);
      list->push_back(
          {key.substr(head.size(), key.size() - head.size() - tail.size()), entry->value});
    }
    return 0;
  };
  if (git_config_foreach(config.get(), collect, &found) != 0) {
    throw Error(lastGitError("could not read .gitmodules"));
  }
  return found;
}

// The notice is printed before lookup and open. A submodule that then fails to open throws out of
// getTrackedFilesRecursive, so the whole listing falls back to the folder walk. A submodule that
// opens but cannot be listed contributes nothing.
std::vector<std::string> submoduleFiles(git_repository* repository,
                                        const DeclaredSubmodule& declared, std::ostream& out) {
  unsigned int status = 0;
  if (git_submodule_status(&status, repository, declared.name.c_str(),
                           GIT_SUBMODULE_IGNORE_UNSPECIFIED) != 0) {
    throw Error(lastGitError("could not read the status of submodule " + declared.path));
  }
  // The path comes from the app's .gitmodules: shown, not sent to the terminal as controls.
  out << "INFO: submodule detected:  " << ui::escapeControlCharacters(declared.path) << "\n";
  git_submodule* rawSubmodule = nullptr;
  if (git_submodule_lookup(&rawSubmodule, repository, declared.name.c_str()) != 0) {
    throw Error(lastGitError("could not find submodule " + declared.path));
  }
  Submodule submodule(rawSubmodule);
  git_repository* rawRepository = nullptr;
  if (git_submodule_open(&rawRepository, submodule.get()) != 0) {
    throw Error(lastGitError("could not open submodule " + declared.path));
  }
  Repository subRepository(rawRepository);
  std::vector<std::string> files;
  try {
    for (const std::string& file : getTrackedFiles(subRepository.get())) {
      files.push_back(declared.path + "/" + file);
    }
  } catch (const Error&) {
    // A submodule whose files cannot be listed contributes none; the others still count.
    return {};
  }
  return files;
}

// Compares the entire last component: "a/.git" matches, "a/.github" and ".gitignore" do not.
bool isGitEntry(const std::string& relative) {
  size_t slash = relative.rfind('/');
  return relative.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, ".git") ==
         0;
}

// visitFolder and visitEntry recurse into each other; `files` and `ignoredCount` accumulate over
// the whole walk. `rules_` is a reference, so the IgnoreRules must outlive the walk.
class WalkState {
 public:
  WalkState(std::string appDir, std::ostream& out, const IgnoreRules& rules)
      : appDir_(std::move(appDir)), out_(out), rules_(rules) {}

  // An empty `relative` stands for the app folder itself.
  void visitFolder(const std::string& relative) {
    std::string full = relative.empty() ? appDir_ : appDir_ + "/" + relative;
    for (const std::string& name : sys::listFolder(full))
      visitEntry(relative.empty() ? name : relative + "/" + name);
  }

  std::vector<std::string> files;
  int ignoredCount = 0;

 private:
  void visitEntry(const std::string& relative) {
    // A repository's own storage holds remote URLs with tokens and every object ever
    // committed: it is never part of an app's source.
    if (isGitEntry(relative)) return;
    std::string full = appDir_ + "/" + relative;
    struct stat st {};
    // lstat does not follow links, so a link to a folder counts as a file: it is listed but not
    // entered.
    if (::lstat(full.c_str(), &st) != 0) throw sys::pathError("lstat", full, errno);
    bool folder = S_ISDIR(st.st_mode);
    if (isVenvPath(relative)) {
      if (folder) out_ << kVenvNotice << "\n";
    } else if (rules_.ignored(relative, folder)) {
      ++ignoredCount;
      return;
    } else if (!folder) {
      if (isClientPath(relative)) {
        out_ << kClientNotice << "\n";
      } else {
        files.push_back(relative);
      }
    }
    // Both venv folders and kept folders are entered. Ignore rules are not consulted under `venv`,
    // since the venv branch comes first.
    if (folder) visitFolder(relative);
  }

  std::string appDir_;
  std::ostream& out_;
  const IgnoreRules& rules_;
};

}  // namespace

// Reads the tree of HEAD's commit and walks it with the object database at hand for the existence
// check. The Commit, Tree and OdbHandle wrappers release their objects on every way out.
std::vector<std::string> getTrackedFiles(git_repository* repository) {
  Commit commit = headCommit(repository);
  if (!commit) throw Error(lastGitError("reference not found"));
  git_tree* rawTree = nullptr;
  if (git_commit_tree(&rawTree, commit.get()) != 0) throw Error(lastGitError("tree not found"));
  Tree tree(rawTree);
  git_odb* rawOdb = nullptr;
  if (git_repository_odb(&rawOdb, repository) != 0) throw Error(lastGitError("no object database"));
  OdbHandle odb(rawOdb);
  TreeWalk walk;
  walk.odb = odb.get();
  if (git_tree_walk(tree.get(), GIT_TREEWALK_PRE, visitTreeEntry, &walk) != 0) {
    // The callback's message is preferred, because libgit2's last error would describe only the
    // aborted walk.
    throw Error(walk.error.empty() ? lastGitError("could not walk the tree") : walk.error);
  }
  return std::move(walk.paths);
}

std::vector<std::string> getTrackedFilesRecursive(git_repository* repository, std::ostream& out) {
  std::vector<std::string> files = getTrackedFiles(repository);
  const char* workdir = git_repository_workdir(repository);
  // This check comes after the HEAD listing, so a bare repository still fails here. getAppFiles
  // catches that Error and walks the folder.
  if (workdir == nullptr) throw Error("worktree not available in a bare repository");
  // Submodule files follow the top repository's, in `.gitmodules` order, each prefixed with the
  // submodule's path.
  for (const DeclaredSubmodule& declared : declaredSubmodules(workdir)) {
    std::vector<std::string> more = submoduleFiles(repository, declared, out);
    files.insert(files.end(), more.begin(), more.end());
  }
  return files;
}

std::vector<std::string> filterRepositoryPaths(const std::vector<std::string>& paths,
                                               std::ostream& out) {
  std::vector<std::string> kept;
  // Limits the venv notice to one per call; the client notice is printed for each match.
  bool venvNoticed = false;
  for (const std::string& path : paths) {
    if (isVenvPath(path)) {
      if (!venvNoticed) out << kVenvNotice << "\n";
      venvNoticed = true;
    } else if (isClientPath(path)) {
      out << kClientNotice << "\n";
    } else {
      kept.push_back(path);
    }
  }
  return kept;
}

std::vector<std::string> walkAppFolder(const std::string& appDir, std::ostream& out,
                                       git_repository* workTree) {
  // The app folder itself is followed when it is a link: its content is what gets published.
  struct stat st {};
  // Uses stat, not lstat, so a linked app folder is judged by its target.
  if (::stat(appDir.c_str(), &st) != 0) throw sys::pathError("lstat", appDir, errno);
  IgnoreRules rules(workTree, appDir);
  if (rules.ignoresAppFolder()) {
    // Nothing of the folder is uploaded then; said once, so that an empty archive is explained.
    out << "WARNING: the repository at " << ui::escapeControlCharacters(rules.top())
        << " ignores the app folder: none of its files are uploaded.\n";
  }
  WalkState walk(appDir, out, rules);
  if (S_ISDIR(st.st_mode)) {
    walk.visitFolder("");
  } else {
    // When `appDir` is not a folder, the single entry "." stands for it.
    walk.files.push_back(".");
  }
  if (walk.ignoredCount > 0) {
    out << "INFO: Left out " << walk.ignoredCount
        << " path(s) that git ignores; they are not uploaded.\n";
  }
  return std::move(walk.files);
}

// The git listing is filtered by filterRepositoryPaths; the folder walk applies the same
// exclusions itself.
std::vector<std::string> getAppFiles(const std::string& appDir, std::ostream& out) {
  Repository repository = openRepositoryAt(appDir);
  if (!repository) {
    out << "INFO: No repository detected, using filesystem.\n";
    // A sub-folder of a work tree (an app in a monorepo) is walked, and what its repository
    // ignores (secrets, logs, build output) stays out as it would of a commit.
    Repository enclosing = openEnclosingRepository(appDir);
    return walkAppFolder(appDir, out, enclosing.get());
  }
  out << "INFO: Repository detected, respecting gitignore.\n";
  std::vector<std::string> tracked;
  try {
    tracked = getTrackedFilesRecursive(repository.get(), out);
  } catch (const Error&) {
    out << "WARNING: obtaining files using git failed, fall back to filesystem.\n";
    return walkAppFolder(appDir, out, repository.get());
  }
  return filterRepositoryPaths(tracked, out);
}

}  // namespace ostrel::publication
