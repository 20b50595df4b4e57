// The completion scripts of the three shells. Each one only hands the words typed so far to the
// hidden "__complete" command of the program that was typed (so a build run by its path
// completes with its own commands) and turns the answer into the shell's own form: candidates,
// one per line with an optional tab and description, and a last line saying whether file names
// are offered when no candidate fits.
#include <fmt/format.h>

#include "cli/completion.hpp"

namespace ostrel::cli {

namespace {

// The program's name as a shell function name: "ostrel-cli" gives "_ostrel_cli".
std::string identifier(const std::string& program) {
  std::string name = "_" + program;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

}  // namespace

std::string bashCompletion(const Command& root) {
  // bash splits "--flag=value" into "--flag", "=" and "value" and replaces only the last word:
  // the words are joined again for the client, and the candidates lose what bash keeps.
  return fmt::format(
      R"SH(# bash completion for {0}
# Load it with: source <({0} completion bash)
{1}() {{
    (( COMP_CWORD > 0 )) || return 0
    local cur="${{COMP_WORDS[COMP_CWORD]}}" program="${{COMP_WORDS[0]}}"
    local -a words=()
    local i word joined=0
    for (( i = 1; i <= COMP_CWORD; i++ )); do
        word="${{COMP_WORDS[i]}}"
        if (( joined )); then
            words[-1]+="$word"
            joined=0
        elif [[ $word == "=" && ${{#words[@]}} -gt 0 && ${{words[-1]}} == -* && ${{words[-1]}} != *=* ]]; then
            words[-1]+="="
            joined=1
        else
            words+=("$word")
        fi
    done
    local kept="${{words[-1]%"$cur"}}"
    [[ $program == "~/"* ]] && program="$HOME/${{program#"~/"}}"
    local reply
    reply="$("$program" {2} "${{words[@]}}" 2>/dev/null)" || return 0
    local -a lines
    mapfile -t lines <<< "$reply"
    local directive="${{lines[-1]}}" line
    COMPREPLY=()
    for line in "${{lines[@]:0:${{#lines[@]}}-1}}"; do
        line="${{line%%$'\t'*}}"
        COMPREPLY+=("${{line#"$kept"}}")
    done
    # With no candidate, bash offers file names (complete -o default) unless told otherwise.
    if (( ${{#COMPREPLY[@]}} == 0 )) && [[ $directive != ":files" ]]; then
        compopt +o default 2>/dev/null
    fi
    return 0
}}
complete -o default -F {1} {0}
)SH",
      root.name(), identifier(root.name()), kCompleteCommandName);
}

std::string zshCompletion(const Command& root) {
  // Autoloaded from a file named _<program>, this file's text is the body of the function of
  // that name: it defines the real function under the same name and calls it. Sourced, it only
  // registers the function. Both must name the function exactly as the file is named.
  std::string fn = "_" + root.name();
  return fmt::format(
      R"SH(#compdef {0}
# zsh completion for {0}
{1}() {{
  local program=${{(Q)words[1]}} reply directive line value description
  program=${{program/#\~/$HOME}}
  reply=$("$program" {2} "${{(@Q)words[2,CURRENT]}}" 2>/dev/null) || return 1
  local -a lines candidates
  lines=("${{(@f)reply}}")
  directive=${{lines[-1]}}
  for line in "${{(@)lines[1,-2]}}"; do
    value=${{line%%$'\t'*}}
    value=${{value//:/\\:}}
    if [[ $line == *$'\t'* ]]; then
      candidates+=("$value:${{line#*$'\t'}}")
    else
      candidates+=("$value")
    fi
  done
  if (( ${{#candidates}} )); then
    _describe -t values 'value' candidates
  elif [[ $directive == :files ]]; then
    [[ $PREFIX == -*=* ]] && compset -P '*='
    _files
  else
    return 1
  fi
}}
if [ "$funcstack[1]" = "{1}" ]; then
  {1} "$@"
else
  compdef {1} {0}
fi
)SH",
      root.name(), fn, kCompleteCommandName);
}

std::string fishCompletion(const Command& root) {
  std::string fn = "_" + identifier(root.name()) + "_complete";
  return fmt::format(
      R"SH(# fish completion for {0}
function {1}
    set -l words (commandline -opc)
    set -l current (commandline -ct)
    set -l reply ($words[1] {2} $words[2..] $current 2>/dev/null)
    or return
    set -l directive $reply[-1]
    set -e reply[-1]
    if set -q reply[1]
        printf '%s\n' $reply
    else if test "$directive" = ":files"
        set -l flag (string match -r -- '^--?[^=]+=' $current)
        for path in (__fish_complete_path (string replace -r -- '^--?[^=]+=' '' $current))
            printf '%s\n' "$flag$path"
        end
    end
end
complete -c {0} -f -a '({1})'
)SH",
      root.name(), fn, kCompleteCommandName);
}

}  // namespace ostrel::cli
