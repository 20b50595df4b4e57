"""Every `ostrel-cli ...` example in the README's shell blocks names a real command with flags and
values the parser accepts: each is run with --help added, which parses everything and runs
nothing."""

import re
import shlex
from pathlib import Path

import pytest

README = Path(__file__).resolve().parents[2] / "README.md"
# An invocation runs to the end of the line, a pipe, a closing parenthesis, a redirection, a
# list operator or a comment.
INVOCATION = re.compile(r"(?:^|[|(;&]\s*)ostrel-cli\b([^|)&;<>#\n]*)")


def readme_examples():
    text = README.read_text(encoding="utf-8")
    examples = []
    for block in re.findall(r"^```sh\n(.*?)^```", text, flags=re.S | re.M):
        for line in block.splitlines():
            for match in INVOCATION.finditer(line.strip()):
                examples.append(shlex.split(match.group(1)))
    return examples


EXAMPLES = readme_examples()


def test_the_readme_has_examples_of_every_command():
    used = {args[0] for args in EXAMPLES if args and not args[0].startswith("-")}
    assert used >= {"apps", "check-system", "ci-install", "ci-test", "clear", "completion",
                    "configure", "create-app", "describe", "fix", "help", "install", "publish",
                    "run", "start", "test", "upgrade", "version"}


def command_path(help_text):
    """The words of the command a help page is about, and whether it takes positional words."""
    lines = help_text.splitlines()
    usage = lines[lines.index("Usage:") + 1].split()
    assert usage[0] == "ostrel-cli"
    words = []
    for word in usage[1:]:
        if word.startswith(("<", "[", "-")):
            break
        words.append(word)
    takes_words = any(w.startswith("<") or w == "[command]" for w in usage)
    return words, takes_words


@pytest.mark.parametrize("args", EXAMPLES, ids=lambda args: " ".join(args) or "(no arguments)")
def test_readme_example_is_accepted_by_the_parser(cli, args):
    at = args.index("--") if "--" in args else len(args)
    result = cli(*args[:at], "--help", *args[at:])
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stderr == ""
    leading = []
    for word in args[:at]:
        if word.startswith("-"):
            break
        leading.append(word)
    path, takes_words = command_path(result.stdout)
    assert leading[:len(path)] == path, f"help of {path} shown for {leading}"
    assert takes_words or leading == path, f"{leading[len(path):]} are not commands of {path}"
