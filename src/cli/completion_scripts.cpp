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
  // the words are joined again for the client, and the candidates lose what bash keeps. The
  // words go to the client as the command would get them (quotes removed), and the candidates
  // come back into the line quoted, so that no name can become two words or a command.
  return fmt::format(
      R"SH(# bash completion for {0}
# Load it with: source <({0} completion bash)
# The word $1 as the shell hands it to the program: quotes and backslashes taken away, a quote
# left open at its end taken as closed. Sets REPLY to it, {1}_open to where the text
# inside the quote left open starts (-1 when none is open) and {1}_opener to that quote.
{1}_dequote() {{
    local word=$1 quote="" body="" c
    local -i i=0
    REPLY="" {1}_open=-1 {1}_opener=""
    while (( i < ${{#word}} )); do
        c=${{word:i:1}}
        case $quote in
        "")
            if [[ $c == "\\" ]]; then
                i+=1; REPLY+=${{word:i:1}}
            elif [[ $c == "'" || $c == '"' ]]; then
                quote=$c {1}_opener=$c; {1}_open=$(( i + 1 ))
            elif [[ $c == '$' && ${{word:i+1:1}} == "'" ]]; then
                quote=ansi body="" {1}_opener="\$'"; i+=1; {1}_open=$(( i + 1 ))
            else
                REPLY+=$c
            fi ;;
        "'")
            if [[ $c == "'" ]]; then quote="" {1}_open=-1; else REPLY+=$c; fi ;;
        '"')
            if [[ $c == '"' ]]; then
                quote="" {1}_open=-1
            elif [[ $c == "\\" && ${{word:i+1:1}} == [\$\`\"\\] ]]; then
                i+=1; REPLY+=${{word:i:1}}
            else
                REPLY+=$c
            fi ;;
        ansi)
            if [[ $c == "'" ]]; then
                {1}_ansi "$body"; quote="" {1}_open=-1
            elif [[ $c == "\\" ]]; then
                body+=${{word:i:2}}; i+=1
            else
                body+=$c
            fi ;;
        esac
        i+=1
    done
    [[ $quote == ansi ]] && {1}_ansi "$body"
}}
# Appends to REPLY the text of the $'...' string whose inside is $1. Its escapes are bash's own:
# the string is read by bash, which is safe when no quote in it is unescaped.
{1}_ansi() {{
    local body=$1 text
    [[ $body =~ ^([^\\\']|\\.)*$ ]] || body=${{body%\\}}
    [[ $body =~ ^([^\\\']|\\.)*$ ]] || return 0
    eval "text=\$'$body'"
    REPLY+=$text
}}
# Sets REPLY to $1 written for the shell: as printf %q writes it, or inside the quote $2 that
# the word under the cursor left open (bash inserts the text after it and closes it).
{1}_quote() {{
    local text=$1 q="'" bs="\\"
    case $2 in
    "") REPLY=""; [[ -z $text ]] || printf -v REPLY '%q' "$text" ;;
    "'") REPLY=${{text//$q/$q$bs$q$q}} ;;
    '"')
        text=${{text//$bs/$bs$bs}} text=${{text//\$/$bs\$}} text=${{text//\`/$bs\`}}
        REPLY=${{text//\"/$bs\"}} REPLY=${{REPLY//!/\"$bs!\"}} ;;
    *) text=${{text//$bs/$bs$bs}}; REPLY=${{text//$q/$bs$q}} ;;
    esac
}}
{1}() {{
    (( COMP_CWORD > 0 )) || return 0
    local cur="${{COMP_WORDS[COMP_CWORD]}}" program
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
    # bash replaces the word under the cursor after its last "=", or what follows a quote left
    # open in it: the part before is kept as typed, and the candidates are written after it,
    # quoted for the shell (inside the open quote, as a quoted text that closes and reopens it).
    local raw="${{words[-1]}}" replaced="$cur" open="" kept
    {1}_dequote "$cur"
    if (( {1}_open >= 0 )); then
        replaced="${{cur:{1}_open}}" open="${1}_opener"
    fi
    {1}_dequote "${{raw%"$replaced"}}"
    kept="$REPLY"
    for (( i = 0; i < ${{#words[@]}}; i++ )); do
        {1}_dequote "${{words[i]}}"
        words[i]="$REPLY"
    done
    {1}_dequote "${{COMP_WORDS[0]}}"
    program="$REPLY"
    [[ ${{COMP_WORDS[0]}} == "~/"* ]] && program="$HOME/${{program#"~/"}}"
    local reply
    reply="$("$program" {2} "${{words[@]}}" 2>/dev/null)" || return 0
    local -a lines
    mapfile -t lines <<< "$reply"
    local directive="${{lines[-1]}}" line
    COMPREPLY=()
    for line in "${{lines[@]:0:${{#lines[@]}}-1}}"; do
        line="${{line%%$'\t'*}}"
        [[ $line == "$kept"* ]] || continue
        {1}_quote "${{line#"$kept"}}" "$open"
        COMPREPLY+=("$REPLY")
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
  local program=${{(Q)words[1]}} reply directive line value description current
  program=${{program/#\~/$HOME}}
  # The word under the cursor without its quotes. Inside a quote left open zsh gives the text
  # after it as typed, which inside '...' is the text itself.
  case ${{compstate[quote]}} in
    \') current=$PREFIX ;;
    \$\') current="\$'$PREFIX'"; current=${{(Q)current}} ;;
    *) current=${{(Q)PREFIX}} ;;
  esac
  reply=$("$program" {2} "${{(@Q)words[2,CURRENT-1]}}" "$current" 2>/dev/null) || return 1
  local -a lines candidates
  lines=("${{(@f)reply}}")
  directive=${{lines[-1]}}
  for line in "${{(@)lines[1,-2]}}"; do
    value=${{line%%$'\t'*}}
    value=${{${{value//\\/\\\\}}//:/\\:}}  # _describe reads "\" and ":" as its own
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
  // fish hands over the earlier words unquoted but the word under the cursor as typed: it is
  // unquoted here, and fish quotes the candidates it inserts by itself.
  std::string fn = "_" + identifier(root.name()) + "_complete";
  return fmt::format(
      R"SH(# fish completion for {0}
function {1}
    set -l words (commandline -opc)
    set -l current (commandline -ct | string unescape)
    set -l reply ($words[1] {2} $words[2..] "$current" 2>/dev/null)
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
