/*
 * Implements registering command-line flags, applying the values parsed from a command line,
 * reading them back by name and type, and navigating the command tree. Each add method checks the
 * name and shorthand through add, then stores the default, writes a help default text only for a
 * non-empty or non-zero default, and binds an optional field through store. set() later rewrites
 * the value and calls store again, so a bound field always mirrors the flag. Command methods walk
 * parent pointers upward for paths and recurse over children for availability.
 */
#include "cli/command.hpp"

#include <algorithm>

#include "cli/flag_value.hpp"
#include "error.hpp"

namespace ostrel::cli {

namespace {

// Supplies the type words for lookup's wrong-type error; the return after the switch covers a
// value outside the enum.
std::string typeName(FlagType type) {
  switch (type) {
    case FlagType::String:
      return "string";
    case FlagType::Bool:
      return "bool";
    case FlagType::Int:
      return "int";
    case FlagType::StringSlice:
      return "string list";
    case FlagType::IntSlice:
      return "whole-number list";
    case FlagType::IPSlice:
      return "IP address list";
    case FlagType::StringToString:
      return "name=value map";
  }
  return "";
}

// Wraps the joined list in brackets for help defaults; bracketed(f.sliceValue) in addIPSlice shows
// the canonical forms.
std::string bracketed(const std::vector<std::string>& values) {
  return "[" + joinCommaSeparated(values) + "]";
}

// Writes each number in decimal before joining, so {1, -2} is bracketed as the texts "1" and "-2".
std::string intsText(const std::vector<int64_t>& values) {
  std::vector<std::string> texts;
  for (int64_t v : values) texts.push_back(std::to_string(v));
  return "[" + joinCommaSeparated(texts) + "]";
}

// Replaces pairs with the same name so that the later one wins, keeping first-seen order.
void mergePairs(std::vector<std::pair<std::string, std::string>>& into,
                const std::vector<std::pair<std::string, std::string>>& pairs) {
  // Linear search per pair: merging [(b,3),(c,4)] into [(a,1),(b,2)] gives [(a,1),(b,3),(c,4)], so
  // a name appears at most once.
  for (const auto& pair : pairs) {
    auto same = std::find_if(into.begin(), into.end(),
                             [&](const auto& p) { return p.first == pair.first; });
    if (same != into.end()) {
      same->second = pair.second;
    } else {
      into.push_back(pair);
    }
  }
}

// Makes `flag` copy its value, as `read` gives it, into `field` (when set): once now, for the
// default, and after every value the command line gives.
template <typename Field, typename Read>
void bind(Flag& flag, Field* field, Read read) {
  // With no field, store stays empty and set() skips the copy.
  if (field == nullptr) return;
  flag.store = [field, read](const Flag& from) { *field = read(from); };
  // This immediate call is what puts the default into the field at registration, before any
  // parsing.
  flag.store(flag);
}

}  // namespace

Flag& FlagSet::add(const std::string& name, const std::string& shorthand, FlagType type,
                   const std::string& usage) {
  // An empty long name or one already registered throws, so find() returns at most one flag per
  // name.
  if (name.empty() || find(name) != nullptr) {
    throw Error("flag redefined: " + name);
  }
  // A shorthand must be at most one letter and unused; "" is always accepted and never matched by
  // findShort.
  if (shorthand.size() > 1 || (shorthand.size() == 1 && findShort(shorthand[0]) != nullptr)) {
    throw Error("unable to redefine shorthand '" + shorthand + "' of flag " + name);
  }
  // Each flag is held through unique_ptr, so the reference returned below stays valid as flags_
  // grows.
  auto flag = std::make_unique<Flag>();
  flag->name = name;
  flag->shorthand = shorthand;
  flag->type = type;
  flag->usage = usage;
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

Flag& FlagSet::addString(const std::string& name, const std::string& shorthand,
                         const std::string& def, const std::string& usage, std::string* field) {
  Flag& f = add(name, shorthand, FlagType::String, usage);
  f.stringValue = def;
  // An empty default leaves defaultText empty, so help shows no default for it.
  if (!def.empty()) f.defaultText = quoted(def);
  bind(f, field, [](const Flag& flag) { return flag.stringValue; });
  return f;
}

Flag& FlagSet::addBool(const std::string& name, const std::string& shorthand, bool def,
                       const std::string& usage, bool* field) {
  Flag& f = add(name, shorthand, FlagType::Bool, usage);
  f.boolValue = def;
  // A false default is likewise not shown in help.
  if (def) f.defaultText = "true";
  bind(f, field, [](const Flag& flag) { return flag.boolValue; });
  return f;
}

Flag& FlagSet::addInt(const std::string& name, const std::string& shorthand, int64_t def,
                      const std::string& usage, int64_t* field) {
  Flag& f = add(name, shorthand, FlagType::Int, usage);
  f.intValue = def;
  // Zero is treated as no default for help text.
  if (def != 0) f.defaultText = std::to_string(def);
  bind(f, field, [](const Flag& flag) { return flag.intValue; });
  return f;
}

Flag& FlagSet::addStringSlice(const std::string& name, const std::string& shorthand,
                              const std::vector<std::string>& def, const std::string& usage,
                              std::vector<std::string>* field) {
  Flag& f = add(name, shorthand, FlagType::StringSlice, usage);
  f.sliceValue = def;
  if (!def.empty()) f.defaultText = bracketed(def);
  bind(f, field, [](const Flag& flag) { return flag.sliceValue; });
  return f;
}

Flag& FlagSet::addIntSlice(const std::string& name, const std::string& shorthand,
                           const std::vector<int64_t>& def, const std::string& usage,
                           std::vector<int64_t>* field) {
  Flag& f = add(name, shorthand, FlagType::IntSlice, usage);
  f.intSliceValue = def;
  if (!def.empty()) f.defaultText = intsText(def);
  bind(f, field, [](const Flag& flag) { return flag.intSliceValue; });
  return f;
}

Flag& FlagSet::addIPSlice(const std::string& name, const std::string& shorthand,
                          const std::vector<std::string>& def, const std::string& usage,
                          std::vector<std::string>* field) {
  Flag& f = add(name, shorthand, FlagType::IPSlice, usage);
  // Defaults are made canonical first, so the help text and the bound field have the same form as
  // parsed values.
  for (const std::string& ip : def) f.sliceValue.push_back(canonicalIP(ip));
  if (!def.empty()) f.defaultText = bracketed(f.sliceValue);
  bind(f, field, [](const Flag& flag) { return flag.sliceValue; });
  return f;
}

Flag& FlagSet::addStringToString(const std::string& name, const std::string& shorthand,
                                 const std::map<std::string, std::string>& def,
                                 const std::string& usage,
                                 std::map<std::string, std::string>* field) {
  Flag& f = add(name, shorthand, FlagType::StringToString, usage);
  std::vector<std::string> texts;
  // std::map iterates in key order, so mapValue starts sorted and without repeated names.
  for (const auto& [key, value] : def) {
    f.mapValue.emplace_back(key, value);
    texts.push_back(key + "=" + value);
  }
  if (!def.empty()) f.defaultText = bracketed(texts);
  // mapValue never holds a name twice, because defaults come from a map and set() merges through
  // mergePairs, so this conversion drops no pair.
  bind(f, field, [](const Flag& flag) {
    return std::map<std::string, std::string>(flag.mapValue.begin(), flag.mapValue.end());
  });
  return f;
}

void FlagSet::markHidden(const std::string& name) {
  Flag* f = find(name);
  if (f == nullptr) throw Error("flag \"" + name + "\" does not exist");
  f->hidden = true;
}

void FlagSet::set(Flag& flag, const std::string& text) {
  // The first value given replaces a list's default; later ones add to it.
  bool first = !flag.changed;
  switch (flag.type) {
    case FlagType::String:
      flag.stringValue = text;
      break;
    case FlagType::Bool:
      flag.boolValue = parseBoolValue(text);
      break;
    case FlagType::Int:
      flag.intValue = parseIntValue(text);
      break;
    case FlagType::StringSlice: {
      auto values = splitCommaSeparated(text);
      if (first) flag.sliceValue.clear();
      flag.sliceValue.insert(flag.sliceValue.end(), values.begin(), values.end());
      break;
    }
    case FlagType::IPSlice: {
      auto values = parseIPList(text);
      if (first) flag.sliceValue.clear();
      flag.sliceValue.insert(flag.sliceValue.end(), values.begin(), values.end());
      break;
    }
    case FlagType::IntSlice: {
      auto values = parseIntList(text);
      if (first) flag.intSliceValue.clear();
      flag.intSliceValue.insert(flag.intSliceValue.end(), values.begin(), values.end());
      break;
    }
    case FlagType::StringToString: {
      auto pairs = parseNameValuePairs(text);
      if (first) flag.mapValue.clear();
      mergePairs(flag.mapValue, pairs);
      break;
    }
  }
  // Set only after parsing succeeded: when a parse function throws, changed, the value and the
  // bound field keep their earlier state.
  flag.changed = true;
  if (flag.store) flag.store(flag);
}

Flag* FlagSet::find(const std::string& name) {
  for (auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

const Flag* FlagSet::find(const std::string& name) const {
  // The const overload reuses the non-const scan, which only reads.
  return const_cast<FlagSet*>(this)->find(name);
}

Flag* FlagSet::findShort(char shorthand) {
  for (auto& f : flags_) {
    if (f->shorthand.size() == 1 && f->shorthand[0] == shorthand) return f.get();
  }
  return nullptr;
}

const Flag* FlagSet::findShort(char shorthand) const {
  return const_cast<FlagSet*>(this)->findShort(shorthand);
}

// Shared by every getter: getInt on a String flag throws "trying to get int value of flag of type
// string".
static const Flag& lookup(const FlagSet& set, const std::string& name, FlagType type) {
  const Flag* f = set.find(name);
  if (f == nullptr) throw Error("flag accessed but not defined: " + name);
  if (f->type != type) {
    throw Error("trying to get " + typeName(type) + " value of flag of type " + typeName(f->type));
  }
  return *f;
}

std::string FlagSet::getString(const std::string& name) const {
  return lookup(*this, name, FlagType::String).stringValue;
}

bool FlagSet::getBool(const std::string& name) const {
  return lookup(*this, name, FlagType::Bool).boolValue;
}

int64_t FlagSet::getInt(const std::string& name) const {
  return lookup(*this, name, FlagType::Int).intValue;
}

std::vector<std::string> FlagSet::getStringSlice(const std::string& name) const {
  return lookup(*this, name, FlagType::StringSlice).sliceValue;
}

std::vector<int64_t> FlagSet::getIntSlice(const std::string& name) const {
  return lookup(*this, name, FlagType::IntSlice).intSliceValue;
}

std::vector<std::string> FlagSet::getIPSlice(const std::string& name) const {
  return lookup(*this, name, FlagType::IPSlice).sliceValue;
}

std::map<std::string, std::string> FlagSet::getStringToString(const std::string& name) const {
  const Flag& f = lookup(*this, name, FlagType::StringToString);
  // The pairs are copied into a std::map, so the result is ordered by key, not by the order given.
  return {f.mapValue.begin(), f.mapValue.end()};
}

bool FlagSet::changed(const std::string& name) const {
  const Flag* f = find(name);
  if (f == nullptr) throw Error("flag accessed but not defined: " + name);
  return f->changed;
}

// Text up to the first space; with no space find gives npos and the whole of use is the name, e.g.
// "describe <NAME>" gives "describe".
std::string Command::name() const { return use.substr(0, use.find(' ')); }

Command& Command::addCommand(std::unique_ptr<Command> child) {
  child->parent = this;
  children.push_back(std::move(child));
  return *children.back();
}

std::string Command::commandPath() const {
  // Recurses to the root, joining names with spaces: a child "configure" under "ostrel-cli" gives
  // "ostrel-cli configure".
  return parent == nullptr ? name() : parent->commandPath() + " " + name();
}

std::string Command::useLine() const {
  // Only the parents contribute their path; this command keeps its full use, arguments included.
  std::string line = parent == nullptr ? use : parent->commandPath() + " " + use;
  bool hasFlags =
      std::any_of(flags.all().begin(), flags.all().end(), [](const auto& f) { return !f->hidden; });
  // Hidden flags do not count, and a use that already mentions "[flags]" is not extended twice.
  if (hasFlags && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

Command* Command::findChild(const std::string& childName) const {
  for (const auto& child : children) {
    if (child->name() == childName) return child.get();
  }
  return nullptr;
}

bool Command::available() const {
  // Hiding a command also hides its whole subtree; a command with no handler counts only if some
  // child below it is available.
  if (hidden) return false;
  if (runnable()) return true;
  return std::any_of(children.begin(), children.end(),
                     [](const auto& c) { return c->available(); });
}

std::vector<Command*> Command::sortedChildren() const {
  std::vector<Command*> sorted;
  for (const auto& child : children) sorted.push_back(child.get());
  // Sorts copies of the pointers, so the order of children and of addCommand stays as it was.
  std::sort(sorted.begin(), sorted.end(),
            [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return sorted;
}

}  // namespace ostrel::cli
