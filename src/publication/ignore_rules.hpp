#pragma once
// What git ignores in an app folder that is, or lies in, the work tree of a repository: the
// rules of its .gitignore files (at every level, those above the app folder too),
// .git/info/exclude and the configured excludes file, as libgit2 applies them. A path git
// tracks (in the index) is not ignored, as for git.
#include <git2.h>

#include <string>

#include "publication/git_repository.hpp"

namespace ostrel::publication {

class IgnoreRules {
 public:
  // The rules of `workTree` for the folder `appDir`; none when `workTree` is null, bare, or its
  // work tree does not hold `appDir`. `workTree` must outlive this object.
  IgnoreRules(git_repository* workTree, const std::string& appDir);

  // The top of the work tree, links resolved (empty when not active).
  const std::string& top() const { return top_; }

  // Whether the repository ignores the app folder itself, and with it all it holds.
  bool ignoresAppFolder() const;

  // Whether git ignores `relative` (to the app folder, '/'-separated), a folder when `folder`
  // is set: an ignored folder counts as tracked, and so not ignored, when the index holds a
  // path below it. Throws Error when the rules cannot be read.
  bool ignored(const std::string& relative, bool folder) const;

 private:
  bool tracked(const std::string& path, bool folder) const;

  git_repository* repository_ = nullptr;
  GitHandle<git_index, git_index_free> index_;
  std::string top_;
  std::string prefix_;  // the app folder relative to the work tree, with a trailing '/'
};

}  // namespace ostrel::publication
