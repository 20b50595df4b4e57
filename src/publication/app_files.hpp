#pragma once
// The files of an app that make up its published source: the files committed at HEAD of the
// app folder's repository (and its submodules), else every file found under the folder but what
// the repository whose work tree holds the folder ignores. The top-level `venv` folder, `.git`
// storage and a copy of the client's executable are always left out.
#include <git2.h>

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::publication {

// The final list of paths (relative to the absolute folder `appDir`, '/'-separated, files
// only), writing the selection's notices to `out`. An `appDir` that is not the top of a work
// tree is walked, leaving out what the enclosing repository (if any) ignores. Throws Error when
// the folder walk fails.
std::vector<std::string> getAppFiles(const std::string& appDir, std::ostream& out);

// Paths committed at HEAD of `repository`, followed by those of its submodules (each prefixed
// with the submodule's path), unfiltered. Prints a notice per submodule. Throws Error.
std::vector<std::string> getTrackedFilesRecursive(git_repository* repository, std::ostream& out);

// Paths committed at HEAD of `repository` alone, in tree order, unfiltered. Throws Error.
std::vector<std::string> getTrackedFiles(git_repository* repository);

// Drops the top-level `venv` folder's paths and top-level copies of the client's executable
// from a repository listing, keeping the order and printing each notice to `out`.
std::vector<std::string> filterRepositoryPaths(const std::vector<std::string>& paths,
                                               std::ostream& out);

// Every file under `appDir` in depth-first, byte-ordered walk order, without following links,
// with the same exclusions (and notices) as filterRepositoryPaths. A `.git` folder or file is
// never listed nor entered, at any depth. When `workTree` is given (the repository whose work tree
// `appDir` is or lies in), what git ignores there is left out, an ignored folder with all it holds,
// and a notice tells how many paths were left out; a warning says when that repository ignores
// `appDir` itself. Throws Error.
std::vector<std::string> walkAppFolder(const std::string& appDir, std::ostream& out,
                                       git_repository* workTree = nullptr);

}  // namespace ostrel::publication
