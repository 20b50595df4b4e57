#pragma once
// The version tag of a publication: the annotated git tag at HEAD of the app's repository, and
// the rules every tag given to `publish` must satisfy.
#include <git2.h>

#include <string>

namespace ostrel::publication {

// The one annotated tag at HEAD of the repository in the absolute folder `appDir` (which must
// hold `.git` itself). Throws Error with the reason when there is none.
std::string getAppTag(const std::string& appDir);

// The name of the one annotated tag whose target commit is HEAD of `repository`. Throws Error.
std::string getRepoTag(git_repository* repository);

// Whether every character of `text` (UTF-8) is a lower-case letter a-z, a digit, one of the
// ASCII characters `extra`, or, when `upperCase` is Allowed, an upper-case letter A-Z.
enum class UpperCase { Refused, Allowed };
bool isAlphanumeric(const std::string& text, UpperCase upperCase, const std::string& extra);

// Throws Error with the first rule `tag` breaks: letters, digits, dots and hyphens only; at most
// 20 characters.
void validateTag(const std::string& tag);

}  // namespace ostrel::publication
