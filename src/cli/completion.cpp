#include "cli/completion.hpp"

#include <fmt/format.h>

#include <functional>
#include <iostream>

#include "cli/help.hpp"

namespace ostrel::cli {

namespace {

// Each command is known in the scripts by its path with "/" between the names.
std::string key(const Command& cmd) {
  return cmd.parent == nullptr ? cmd.name() : key(*cmd.parent) + "/" + cmd.name();
}

std::string functionName(const Command& root) {
  std::string name = "_" + root.name();
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

void forEachCommand(const Command& cmd, const std::function<void(const Command&)>& visit) {
  visit(cmd);
  for (const Command* child : cmd.sortedChildren()) {
    if (!child->hidden) forEachCommand(*child, visit);
  }
}

std::vector<const Command*> visibleChildren(const Command& cmd) {
  std::vector<const Command*> children;
  for (const Command* child : cmd.sortedChildren()) {
    if (!child->hidden) children.push_back(child);
  }
  return children;
}

std::vector<const Flag*> visibleFlags(const Command& cmd) {
  std::vector<const Flag*> flags;
  for (const auto& f : cmd.flags.all()) {
    if (!f->hidden) flags.push_back(f.get());
  }
  return flags;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string singleQuotedForShell(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string singleQuotedForFish(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string zshDescribeEntry(const std::string& name, const std::string& description) {
  std::string entry;
  for (char c : name) {
    if (c == ':') entry += '\\';
    entry += c;
  }
  return singleQuotedForShell(entry + ":" + firstLine(description));
}

// The `case` pattern list of every command path below the root, for walking typed words.
std::string pathPatterns(const Command& root, const std::string& separator) {
  std::string patterns;
  forEachCommand(root, [&](const Command& cmd) {
    if (cmd.parent == nullptr) return;
    if (!patterns.empty()) patterns += separator;
    patterns += "\"" + key(cmd) + "\"";
  });
  return patterns;
}

}  // namespace

std::string bashCompletion(const Command& root) {
  std::string fn = functionName(root);
  std::string out = fmt::format(
      "# bash completion for {0}\n"
      "# Load it with: source <({0} completion bash)\n"
      "{1}() {{\n"
      "    local cur prev path word i\n"
      "    COMPREPLY=()\n"
      "    cur=\"${{COMP_WORDS[COMP_CWORD]}}\"\n"
      "    prev=\"\"\n"
      "    (( COMP_CWORD > 0 )) && prev=\"${{COMP_WORDS[COMP_CWORD-1]}}\"\n"
      "    path=\"{0}\"\n"
      "    for (( i = 1; i < COMP_CWORD; i++ )); do\n"
      "        word=\"${{COMP_WORDS[i]}}\"\n"
      "        [[ \"$word\" == \"--\" ]] && return 0\n"
      "        case \"$path/$word\" in\n"
      "            {2}) path=\"$path/$word\" ;;\n"
      "        esac\n"
      "    done\n"
      "    local commands=\"\" flags=\"\" valueflags=\"\"\n"
      "    case \"$path\" in\n",
      root.name(), fn, pathPatterns(root, "|"));
  forEachCommand(root, [&](const Command& cmd) {
    std::string commands, flags, valueFlags;
    for (const Command* child : visibleChildren(cmd)) commands += " " + child->name();
    for (const Flag* f : visibleFlags(cmd)) {
      std::string forms = " --" + f->name + (f->shorthand.empty() ? "" : " -" + f->shorthand);
      flags += forms;
      if (f->type != FlagType::Bool) valueFlags += forms;
    }
    auto trim = [](const std::string& s) { return s.empty() ? s : s.substr(1); };
    out += fmt::format("        \"{}\") commands=\"{}\"; flags=\"{}\"; valueflags=\"{}\" ;;\n",
                       key(cmd), trim(commands), trim(flags), trim(valueFlags));
  });
  out += fmt::format(
      "    esac\n"
      "    # The value of a flag: leave it to the default (file name) completion.\n"
      "    case \" $valueflags \" in\n"
      "        *\" $prev \"*) [[ -n \"$prev\" ]] && return 0 ;;\n"
      "    esac\n"
      "    if [[ \"$cur\" == -* ]]; then\n"
      "        COMPREPLY=( $(compgen -W \"$flags\" -- \"$cur\") )\n"
      "    else\n"
      "        COMPREPLY=( $(compgen -W \"$commands\" -- \"$cur\") )\n"
      "    fi\n"
      "}}\n"
      "complete -o default -F {} {}\n",
      fn, root.name());
  return out;
}

std::string zshCompletion(const Command& root) {
  std::string fn = functionName(root);
  std::string out = fmt::format(
      "#compdef {0}\n"
      "# zsh completion for {0}\n"
      "{1}() {{\n"
      "  local cmdpath={0} word i\n"
      "  for (( i = 2; i < CURRENT; i++ )); do\n"
      "    word=${{words[i]}}\n"
      "    if [[ $word == -- ]]; then _files; return; fi\n"
      "    case \"$cmdpath/$word\" in\n"
      "      ({2}) cmdpath=\"$cmdpath/$word\" ;;\n"
      "    esac\n"
      "  done\n"
      "  local -a commands flags\n"
      "  case $cmdpath in\n",
      root.name(), fn, pathPatterns(root, "|"));
  forEachCommand(root, [&](const Command& cmd) {
    std::string commands, flags;
    for (const Command* child : visibleChildren(cmd)) {
      commands += " " + zshDescribeEntry(child->name(), child->shortHelp);
    }
    for (const Flag* f : visibleFlags(cmd)) {
      flags += " " + zshDescribeEntry("--" + f->name, f->usage);
      if (!f->shorthand.empty()) flags += " " + zshDescribeEntry("-" + f->shorthand, f->usage);
    }
    out += fmt::format("    (\"{}\") commands=({}); flags=({}) ;;\n", key(cmd),
                       commands.empty() ? "" : commands.substr(1),
                       flags.empty() ? "" : flags.substr(1));
  });
  out += fmt::format(
      "  esac\n"
      "  if [[ ${{words[CURRENT]}} == -* ]]; then\n"
      "    _describe -t flags 'flag' flags\n"
      "  elif (( ${{#commands}} )); then\n"
      "    _describe -t commands 'command' commands\n"
      "  else\n"
      "    _files\n"
      "  fi\n"
      "}}\n"
      "if [ \"$funcstack[1]\" = \"{0}\" ]; then\n"
      "  {0} \"$@\"\n"
      "else\n"
      "  compdef {0} {1}\n"
      "fi\n",
      fn, root.name());
  return out;
}

std::string fishCompletion(const Command& root) {
  std::string fn = "_" + functionName(root) + "_path";
  std::string patterns;
  forEachCommand(root, [&](const Command& cmd) {
    if (cmd.parent != nullptr) patterns += " " + singleQuotedForFish(key(cmd));
  });
  std::string out = fmt::format(
      "# fish completion for {0}\n"
      "function {1}\n"
      "    set -l path {0}\n"
      "    set -l words (commandline -opc)\n"
      "    set -e words[1]\n"
      "    for word in $words\n"
      "        switch \"$path/$word\"\n"
      "            case{2}\n"
      "                set path \"$path/$word\"\n"
      "        end\n"
      "    end\n"
      "    echo $path\n"
      "end\n"
      "complete -c {0} -f\n",
      root.name(), fn, patterns);
  forEachCommand(root, [&](const Command& cmd) {
    std::string condition = singleQuotedForFish("test (" + fn + ") = " + key(cmd));
    for (const Command* child : visibleChildren(cmd)) {
      out += fmt::format("complete -c {} -n {} -a {} -d {}\n", root.name(), condition,
                         child->name(), singleQuotedForFish(firstLine(child->shortHelp)));
    }
    for (const Flag* f : visibleFlags(cmd)) {
      out += fmt::format("complete -c {} -n {} -l {}{}{} -d {}\n", root.name(), condition, f->name,
                         f->shorthand.empty() ? "" : " -s " + f->shorthand,
                         f->type == FlagType::Bool ? "" : " -r -F",
                         singleQuotedForFish(firstLine(f->usage)));
    }
  });
  return out;
}

void addCompletionCommand(Command& root, std::ostream& out) {
  auto completion = std::make_unique<Command>();
  completion->use = "completion";
  completion->shortHelp = "Generate the autocompletion script for the specified shell";
  completion->longHelp = "Generate the autocompletion script for " + root.name() +
                         " for the specified shell.\nSee each sub-command's help for details on "
                         "how to use the generated script.";
  completion->hidden = true;
  Command& parent = root.addCommand(std::move(completion));

  struct Shell {
    const char* name;
    std::string (*generate)(const Command&);
    std::string howToLoad;
  };
  const std::string program = root.name();
  const Shell shells[] = {
      {"bash", bashCompletion, "\tsource <(" + program + " completion bash)"},
      {"zsh", zshCompletion,
       "\tsource <(" + program + " completion zsh)\n\nor save it as _" + program +
           " in a folder of your $fpath."},
      {"fish", fishCompletion,
       "\t" + program + " completion fish | source\n\nor save it as ~/.config/fish/completions/" +
           program + ".fish."},
  };
  const Command* rootPtr = &root;
  for (const Shell& shell : shells) {
    auto cmd = std::make_unique<Command>();
    cmd->use = shell.name;
    cmd->shortHelp = std::string("Generate the autocompletion script for ") + shell.name;
    cmd->longHelp = cmd->shortHelp + ".\n\nTo load completions in your current shell session:\n\n" +
                    shell.howToLoad;
    cmd->args = ArgRule::exactly(0);
    auto generate = shell.generate;
    cmd->run = [rootPtr, generate, &out](Command&, const std::vector<std::string>&) {
      out << generate(*rootPtr);
    };
    parent.addCommand(std::move(cmd));
  }
}

}  // namespace ostrel::cli
