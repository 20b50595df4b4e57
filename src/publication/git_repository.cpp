#include "publication/git_repository.hpp"

#include <sys/stat.h>

#include <mutex>

namespace ostrel::publication {

void ensureGitInitialised() {
  static std::once_flag once;
  std::call_once(once, [] {
    git_libgit2_init();
    git_libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 0);
  });
}

Repository openRepositoryAt(const std::string& folder) {
  ensureGitInitialised();
  // NO_SEARCH alone would also accept the folder itself as a repository's storage; the app
  // folder counts only when it holds `.git` (a folder, or a file naming the real one).
  struct stat st {};
  if (::lstat((folder + "/.git").c_str(), &st) != 0) return nullptr;
  git_repository* repository = nullptr;
  if (git_repository_open_ext(&repository, folder.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH,
                              nullptr) != 0) {
    return nullptr;
  }
  return Repository(repository);
}

Repository openEnclosingRepository(const std::string& folder) {
  ensureGitInitialised();
  git_repository* repository = nullptr;
  if (git_repository_open_ext(&repository, folder.c_str(), 0, nullptr) != 0) return nullptr;
  return Repository(repository);
}

std::string lastGitError(const std::string& fallback) {
  const git_error* error = git_error_last();
  return error != nullptr && error->message != nullptr ? error->message : fallback;
}

Commit headCommit(git_repository* repository) {
  git_oid id;
  if (git_reference_name_to_id(&id, repository, "HEAD") != 0) return nullptr;
  git_commit* commit = nullptr;
  if (git_commit_lookup(&commit, repository, &id) != 0) return nullptr;
  return Commit(commit);
}

}  // namespace ostrel::publication
