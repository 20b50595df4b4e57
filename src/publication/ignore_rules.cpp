/*
 * Answers whether git would leave out a path in the app folder. The constructor maps the app
 * folder to a prefix inside the work tree. ignored asks libgit2's rules about prefix plus relative
 * path, and tracked lets the index overrule an ignored result. When the constructor returns early,
 * repository_ stays null and no path counts as ignored.
 */
#include "publication/ignore_rules.hpp"

#include <limits.h>
#include <stdlib.h>

#include "error.hpp"

namespace ostrel::publication {

IgnoreRules::IgnoreRules(git_repository* workTree, const std::string& appDir) {
  if (workTree == nullptr) return;
  const char* workdir = git_repository_workdir(workTree);
  char realApp[PATH_MAX], realWorkdir[PATH_MAX];
  if (workdir == nullptr || ::realpath(appDir.c_str(), realApp) == nullptr ||
      ::realpath(workdir, realWorkdir) == nullptr) {
    return;
  }
  // Both paths go through realpath so that a linked app folder still matches; for example, top /w
  // and app /w/apps/x give the prefix "apps/x/".
  const std::string app = realApp, top = realWorkdir;
  if (app != top) {
    if (!app.starts_with(top + "/")) return;
    prefix_ = app.substr(top.size() + 1) + "/";
  }
  repository_ = workTree;
  top_ = top;
  // Without a readable index the rules alone decide: a tracked file may then be left out, but
  // nothing ignored is ever uploaded.
  git_index* index = nullptr;
  if (git_repository_index(&index, workTree) == 0) index_.reset(index);
}

// An app folder equal to the top of the work tree has an empty prefix and is never reported as
// ignored.
bool IgnoreRules::ignoresAppFolder() const { return !prefix_.empty() && ignored("", true); }

bool IgnoreRules::ignored(const std::string& relative, bool folder) const {
  if (repository_ == nullptr) return false;
  const std::string path = prefix_ + relative;
  int ignored = 0;
  if (git_ignore_path_is_ignored(&ignored, repository_, path.c_str()) != 0) {
    throw Error(lastGitError("could not read the ignore rules") + " (" + relative + ")");
  }
  return ignored != 0 && !tracked(path, folder);
}

bool IgnoreRules::tracked(const std::string& path, bool folder) const {
  if (!index_) return false;
  if (!folder) return git_index_get_bypath(index_.get(), path.c_str(), 0) != nullptr;
  const std::string below = path.ends_with('/') ? path : path + "/";
  size_t at = 0;
  return git_index_find_prefix(&at, index_.get(), below.c_str()) == 0;
}

}  // namespace ostrel::publication
