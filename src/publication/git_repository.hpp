#pragma once
// Thin ownership wrappers over libgit2, initialised on first use only (its start-up parses the
// system's CA bundle, which commands that never touch git should not pay for).
#include <git2.h>

#include <memory>
#include <string>

namespace ostrel::publication {

// Initialises libgit2 once per process; the ownership check is switched off so that a folder
// owned by another user opens like any other.
void ensureGitInitialised();

template <typename T, void (*Free)(T*)>
struct GitDeleter {
  void operator()(T* object) const { Free(object); }
};
template <typename T, void (*Free)(T*)>
using GitHandle = std::unique_ptr<T, GitDeleter<T, Free>>;

using Repository = GitHandle<git_repository, git_repository_free>;
using Commit = GitHandle<git_commit, git_commit_free>;
using Tree = GitHandle<git_tree, git_tree_free>;
using Tag = GitHandle<git_tag, git_tag_free>;
using Reference = GitHandle<git_reference, git_reference_free>;
using Submodule = GitHandle<git_submodule, git_submodule_free>;

// Opens `folder` as a repository without looking at parent folders: the folder itself must
// hold `.git`. Returns null when it cannot be opened.
Repository openRepositoryAt(const std::string& folder);

// Opens the repository whose work tree holds `folder`: `folder` itself or the nearest parent
// folder that holds one, as git finds it (without crossing into another file system). Returns
// null when there is none or it cannot be opened.
Repository openEnclosingRepository(const std::string& folder);

// Text of the last libgit2 error, or `fallback` when libgit2 recorded none.
std::string lastGitError(const std::string& fallback);

// The commit `HEAD` resolves to (following symbolic references); null when there is none.
Commit headCommit(git_repository* repository);

}  // namespace ostrel::publication
