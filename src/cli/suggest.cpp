/*
 * Suggests commands close to a mistyped name. editDistance gives a case-folded Levenshtein
 * distance, and suggestionsFor keeps the available children, in sorted order, that are within two
 * edits of the typed word or start with it.
 */
#include "cli/suggest.hpp"

#include <algorithm>
#include <cctype>

namespace ostrel::cli {

static std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

size_t editDistance(const std::string& a, const std::string& b) {
  std::string s = lower(a), t = lower(b);
  // The matrix is kept in one row: row[j] is the distance from s[0..i) to t[0..j), and diagonal
  // holds the previous row's j-1 value. For example, "cnofig" against "config" gives 2, two
  // substitutions.
  std::vector<size_t> row(t.size() + 1);
  for (size_t j = 0; j <= t.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= s.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= t.size(); ++j) {
      size_t above = row[j];
      size_t cost = s[i - 1] == t[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[t.size()];
}

std::vector<std::string> suggestionsFor(const Command& parent, const std::string& typed) {
  std::vector<std::string> names;
  for (const Command* child : parent.sortedChildren()) {
    if (!child->available()) continue;
    std::string name = child->name();
    bool close = editDistance(typed, name) <= 2;
    // An empty typed word matches no prefix, but it can still be within two edits of a name of one
    // or two letters.
    bool prefix = !typed.empty() && lower(name).rfind(lower(typed), 0) == 0;
    if (close || prefix) names.push_back(name);
  }
  return names;
}

}  // namespace ostrel::cli
