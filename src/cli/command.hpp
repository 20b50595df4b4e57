#pragma once
// The command tree: commands with usage lines, help texts, positional-argument rules, typed
// flags and handlers. Parsing lives in cli/parser.*, help pages in cli/help.*, the values of
// flags in cli/flag_value.*.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::cli {

// Positional-argument rule checked by the parser before the handler runs.
struct ArgRule {
  enum class Kind { Any, Exactly, AtMost };
  Kind kind = Kind::Any;
  int count = 0;

  static ArgRule any() { return {}; }
  static ArgRule exactly(int n) { return {Kind::Exactly, n}; }
  static ArgRule atMost(int n) { return {Kind::AtMost, n}; }
};

enum class FlagType { String, Bool, Int, StringSlice, IntSlice, IPSlice, StringToString };

// One word that shell completion may offer, with the text shown beside it (may be empty).
struct Candidate {
  std::string value;
  std::string description;

  bool operator==(const Candidate&) const = default;
};

// What shell completion offers for a flag's value or a command's positional arguments.
struct ValueCompletion {
  // The words known to fit, given the positional arguments typed so far; unset: none known.
  std::function<std::vector<Candidate>(const std::vector<std::string>& typed)> candidates;
  // Whether the shell offers file names when no candidate fits what was typed.
  bool fileNames = true;

  // Nothing at all, file names included (arguments that a command refuses).
  static ValueCompletion nothing() { return {{}, false}; }
};

// One flag of a command. `value` holds the parsed state; `changed` is set when the user gave it.
struct Flag {
  std::string name;       // long name, without "--"
  std::string shorthand;  // one letter or empty
  FlagType type = FlagType::String;
  std::string usage;
  bool hidden = false;
  bool changed = false;

  std::string stringValue;
  bool boolValue = false;
  int64_t intValue = 0;
  std::vector<std::string> sliceValue;  // StringSlice and IPSlice (IPs in canonical form)
  std::vector<int64_t> intSliceValue;
  std::vector<std::pair<std::string, std::string>> mapValue;  // StringToString, later pair wins

  std::string defaultText;     // default as shown in help; empty = not shown
  ValueCompletion completion;  // values offered by shell completion (flags that take one)
  // A switch whose presence runs this instead of the command's handler (as --help prints help).
  std::function<void()> action;
  // Copies the value into the field the flag is bound to; empty for an unbound flag.
  std::function<void(const Flag&)> store;
};

// The flags of one command, looked up by long name.
//
// A command binds each of its flags to a field of its options struct, which then holds the
// default from registration on and the parsed value once the line is parsed; the handler reads
// the fields, never a flag by name:
//   cmd.flags.addString("tag", "", "", "Version tag", &options->tag);
// The field must outlive the flag set (the handler usually shares ownership of the struct).
// The parser's own flags (--help, --version) are unbound (`field` nullptr).
class FlagSet {
 public:
  // Register flags and return the new one; `shorthand` is one letter or "". The default is the
  // value when not given; `field`, when set, receives the default now and every parsed value.
  Flag& addString(const std::string& name, const std::string& shorthand, const std::string& def,
                  const std::string& usage, std::string* field = nullptr);
  Flag& addBool(const std::string& name, const std::string& shorthand, bool def,
                const std::string& usage, bool* field = nullptr);
  Flag& addInt(const std::string& name, const std::string& shorthand, int64_t def,
               const std::string& usage, int64_t* field = nullptr);
  Flag& addStringSlice(const std::string& name, const std::string& shorthand,
                       const std::vector<std::string>& def, const std::string& usage,
                       std::vector<std::string>* field = nullptr);
  Flag& addIntSlice(const std::string& name, const std::string& shorthand,
                    const std::vector<int64_t>& def, const std::string& usage,
                    std::vector<int64_t>* field = nullptr);
  // IP addresses reach `field` in canonical form.
  Flag& addIPSlice(const std::string& name, const std::string& shorthand,
                   const std::vector<std::string>& def, const std::string& usage,
                   std::vector<std::string>* field = nullptr);
  // Pairs reach `field` with the later of two with the same name winning.
  Flag& addStringToString(const std::string& name, const std::string& shorthand,
                          const std::map<std::string, std::string>& def, const std::string& usage,
                          std::map<std::string, std::string>* field = nullptr);
  // Hide a registered flag from help (it stays usable).
  void markHidden(const std::string& name);

  // Read parsed values by long name; asking for an unknown name or the wrong type throws Error.
  std::string getString(const std::string& name) const;
  bool getBool(const std::string& name) const;
  int64_t getInt(const std::string& name) const;
  std::vector<std::string> getStringSlice(const std::string& name) const;
  std::vector<int64_t> getIntSlice(const std::string& name) const;
  std::vector<std::string> getIPSlice(const std::string& name) const;
  // Pairs in the order given; a later pair with the same name replaces the earlier one.
  std::map<std::string, std::string> getStringToString(const std::string& name) const;
  // True when the user gave the flag on the command line.
  bool changed(const std::string& name) const;

  // Gives a flag its value from the command line (a repeated list or map flag adds up);
  // throws Error with the reason when the text is not a valid value of its type.
  void set(Flag& flag, const std::string& text);

  Flag* find(const std::string& name);
  const Flag* find(const std::string& name) const;
  Flag* findShort(char shorthand);
  const Flag* findShort(char shorthand) const;
  const std::vector<std::unique_ptr<Flag>>& all() const { return flags_; }

 private:
  Flag& add(const std::string& name, const std::string& shorthand, FlagType type,
            const std::string& usage);
  std::vector<std::unique_ptr<Flag>> flags_;
};

struct Command;
// A handler receives its command (to read its flags) and the positional arguments.
using Handler = std::function<void(Command& cmd, const std::vector<std::string>& args)>;

struct Command {
  std::string use;        // usage line, e.g. "describe <NAME>"; first word is the name
  std::string shortHelp;  // one line, shown in the parent's list
  std::string longHelp;   // top of the own help page; shortHelp when empty
  ArgRule args;
  Handler run;  // empty: the command only prints its help
  bool hidden = false;
  FlagSet flags;
  // Environment variables the command reads, shown at the end of its help page: name, text.
  std::vector<std::pair<std::string, std::string>> environment;
  Command* parent = nullptr;
  std::vector<std::unique_ptr<Command>> children;
  // What shell completion offers for positional arguments, besides the sub-commands. Unset:
  // file names, except for a command that runs nothing or takes no argument at all.
  std::optional<ValueCompletion> argumentCompletion;
  // The handler receives every word after the command as typed: no flag is parsed, "--help"
  // included (for a command that reads other command lines).
  bool rawArguments = false;

  // The first word of `use`.
  std::string name() const;
  // Adds a child and returns it.
  Command& addCommand(std::unique_ptr<Command> child);
  // Path from the root, e.g. "ostrel-cli configure list-accounts".
  std::string commandPath() const;
  // The usage line with the parents' path, plus " [flags]" when the command has flags.
  std::string useLine() const;
  // The visible or hidden child whose name is `name`, or nullptr.
  Command* findChild(const std::string& name) const;
  // True when the command has a handler.
  bool runnable() const { return static_cast<bool>(run); }
  // Not hidden, and either runnable or with at least one available child (help lists these).
  bool available() const;
  // Children sorted by name.
  std::vector<Command*> sortedChildren() const;
};

}  // namespace ostrel::cli
