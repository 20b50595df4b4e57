#include "publication/version_tag.hpp"

#include <optional>

#include "error.hpp"
#include "publication/git_repository.hpp"

namespace ostrel::publication {
namespace {

constexpr size_t kMaxTagLength = 20;

using ReferenceIterator = GitHandle<git_reference_iterator, git_reference_iterator_free>;

// The tag name when `reference` is an annotated tag of the commit `head`.
std::optional<std::string> annotatedTagAt(git_repository* repository, git_reference* reference,
                                          const git_oid* head) {
  Reference resolved;
  git_reference* raw = nullptr;
  if (git_reference_resolve(&raw, reference) != 0) return std::nullopt;
  resolved.reset(raw);
  git_tag* rawTag = nullptr;
  // A lightweight tag points at a commit, so the lookup as a tag object fails and it is skipped.
  if (git_tag_lookup(&rawTag, repository, git_reference_target(resolved.get())) != 0) {
    return std::nullopt;
  }
  Tag tag(rawTag);
  if (git_tag_target_type(tag.get()) != GIT_OBJECT_COMMIT) return std::nullopt;
  git_commit* rawCommit = nullptr;
  if (git_commit_lookup(&rawCommit, repository, git_tag_target_id(tag.get())) != 0) {
    return std::nullopt;
  }
  Commit target(rawCommit);
  if (!git_oid_equal(git_commit_id(target.get()), head)) return std::nullopt;
  return std::string(git_tag_name(tag.get()));
}

}  // namespace

std::string getAppTag(const std::string& appDir) {
  Repository repository = openRepositoryAt(appDir);
  if (!repository) throw Error("the app folder is not a (valid) git repository");
  return getRepoTag(repository.get());
}

std::string getRepoTag(git_repository* repository) {
  const Error notOnTag("the app repository HEAD is not on an annotated tag");
  Commit head = headCommit(repository);
  if (!head) throw notOnTag;
  git_reference_iterator* rawIterator = nullptr;
  if (git_reference_iterator_glob_new(&rawIterator, repository, "refs/tags/*") != 0) throw notOnTag;
  ReferenceIterator iterator(rawIterator);
  std::optional<std::string> found;
  git_reference* rawReference = nullptr;
  while (git_reference_next(&rawReference, iterator.get()) == 0) {
    Reference reference(rawReference);
    std::optional<std::string> name =
        annotatedTagAt(repository, reference.get(), git_commit_id(head.get()));
    if (!name) continue;
    if (found) throw Error("there is more than 1 annotated tag at the app repository HEAD");
    found = name;
  }
  if (!found) throw notOnTag;
  return *found;
}

bool isAlphanumeric(const std::string& text, UpperCase upperCase, const std::string& extra) {
  // Every byte of a multi-byte (or broken) UTF-8 character is >= 0x80, so any such character
  // fails at its first byte, as no admitted character lies outside ASCII.
  for (char c : text) {
    bool admitted = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    (upperCase == UpperCase::Allowed && c >= 'A' && c <= 'Z') ||
                    (static_cast<unsigned char>(c) < 0x80 && extra.find(c) != std::string::npos);
    if (!admitted) return false;
  }
  return true;
}

void validateTag(const std::string& tag) {
  if (!isAlphanumeric(tag, UpperCase::Allowed, ".-")) {
    throw Error("tag should only contain letters, numbers, dots or hyphens");
  }
  if (tag.size() > kMaxTagLength) throw Error("tag should not be longer than 20 characters");
}

}  // namespace ostrel::publication
