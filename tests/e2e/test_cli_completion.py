"""Shell completion: the scripts of bash, zsh and fish ask the client itself (the hidden
__complete command), in the real shells where they are installed."""
import os
import re
import shlex
import shutil
import subprocess

import pexpect
import pytest

from fixtures.command_tree import listed_commands
from fixtures.helpers import write_config

ACCOUNTS = {"default": {"ostrel_env": "dev.example.test"}, "work": {"ostrel_env": "w.example.test"}}


@pytest.fixture
def shell_env(ostrel_cli, home, tmp_path):
    """HOME with two accounts and a PATH on which `ostrel-cli` is the client under test, as an
    installed client would be found by the scripts."""
    write_config(home, ACCOUNTS)
    folder = tmp_path / "bin"
    folder.mkdir()
    (folder / "ostrel-cli").symlink_to(ostrel_cli)
    return {"HOME": str(home), "PATH": f"{folder}:{os.environ.get('PATH', '/usr/bin:/bin')}",
            "LANG": "C.UTF-8", "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "")}


def script(env, shell, folder):
    result = subprocess.run(["ostrel-cli", "completion", shell], capture_output=True, text=True,
                            env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    name = {"bash": "ostrel-cli", "zsh": "_ostrel-cli", "fish": "ostrel-cli.fish"}[shell]
    path = folder / name
    path.write_text(result.stdout)
    return path


def visible_commands(env):
    return listed_commands(subprocess.run(["ostrel-cli", "--help"], capture_output=True,
                                          text=True, env=env, timeout=60).stdout)


def bash_complete(path, env, words):
    """What the bash function offers for the last of `words`, as bash calls it on Tab, and
    whether bash's fallback to file names stays on (the function did not turn it off)."""
    line = " ".join(words)
    program = (
        f"source {path}\n"
        # Outside a real completion compopt cannot act: record what the function asks of it.
        'compopt() { printf "compopt %s\\n" "$*"; }\n'
        f"COMP_WORDS=({' '.join(shlex.quote(w) for w in words)})\n"
        f"COMP_CWORD={len(words) - 1}\n"
        f"COMP_LINE={shlex.quote(line)}\nCOMP_POINT={len(line)}\n"
        "_ostrel_cli\n"
        'printf "%s\\n" "${COMPREPLY[@]}"\n'
    )
    out = subprocess.run(["bash", "--norc", "-c", program], capture_output=True, text=True,
                         env=env, timeout=60)
    assert out.returncode == 0, out.stderr
    lines = [w for w in out.stdout.splitlines() if w]
    return [w for w in lines if w != "compopt +o default"], "compopt +o default" not in lines


@pytest.fixture
def bash_script(shell_env, tmp_path):
    return script(shell_env, "bash", tmp_path)


@pytest.mark.parametrize("words, expected, files", [
    (["ostrel-cli", "conf"], ["configure"], True),
    (["ostrel-cli", "compl"], [], False),
    (["ostrel-cli", "configure", ""], ["delete-account", "list-accounts", "switch-account"], True),
    (["ostrel-cli", "configure", "--na"], ["--name"], True),
    (["ostrel-cli", "configure", "switch-account", "--h"], ["--help"], True),
    # Values the client knows: accounts, app types, shells.
    (["ostrel-cli", "configure", "--name", ""], ["default", "work"], True),
    (["ostrel-cli", "configure", "--name", "w"], ["work"], True),
    (["ostrel-cli", "configure", "--name", "="], ["=default", "=work"], True),  # --name=
    (["ostrel-cli", "configure", "--name", "=", "d"], ["default"], True),  # --name=d
    (["ostrel-cli", "configure", "--name", "x"], [], False),
    (["ostrel-cli", "create-app", "app", "--app-type", ""], ["simple", "tree"], True),
    (["ostrel-cli", "completion", ""], ["bash", "fish", "zsh"], True),
    # The account commands take no argument: no file names either.
    (["ostrel-cli", "configure", "switch-account", ""], [], False),
    (["ostrel-cli", "configure", "delete-account", ""], [], False),
    # Values nothing is known about: bash's own file names.
    (["ostrel-cli", "install", "--app-dir", ""], [], True),
    (["ostrel-cli", "run", "--", "py"], [], True),
])
def test_bash_completes_commands_flags_and_known_values(bash_script, shell_env, words, expected,
                                                        files):
    assert bash_complete(bash_script, shell_env, words) == (expected, files)


def test_bash_completes_the_commands_that_help_lists(bash_script, shell_env):
    listed = visible_commands(shell_env)
    assert bash_complete(bash_script, shell_env, ["ostrel-cli", "c"]) == (
        [name for name in listed if name.startswith("c")], True)
    offered, _ = bash_complete(bash_script, shell_env, ["ostrel-cli", "help", ""])
    assert offered == listed
    offered, _ = bash_complete(bash_script, shell_env, ["ostrel-cli", "help", "configure", "s"])
    assert offered == ["switch-account"]


HOSTILE_ACCOUNTS = {"x;touch PWNED": {}, "two words": {}, "it's": {}, "$(touch PWNED)": {},
                    "tab\x1b[31m": {}, "back\\slash": {}}


@pytest.fixture
def hostile_env(shell_env, home):
    write_config(home, HOSTILE_ACCOUNTS)
    return shell_env


@pytest.mark.parametrize("typed, expected", [
    # Written as printf %q writes them.
    ("x", [r"x\;touch\ PWNED"]),
    ("tw", [r"two\ words"]),
    ("i", [r"it\'s"]),
    ("$", [r"\$\(touch\ PWNED\)"]),
    ("ta", [r"$'tab\E[31m'"]),
    ("ba", [r"back\\slash"]),
    # The typed word is matched without its quotes.
    (r"x\;t", [r"x\;touch\ PWNED"]),
    (r"two\ w", [r"two\ words"]),
    ('"two w', ["two words"]),
    # Inside a quote left open bash inserts the rest and closes the quote: it is written for it.
    ("'x", ["x;touch PWNED"]),
    ("'i", ["it'\\''s"]),
    ('"$', [r"\$(touch PWNED)"]),
    ("tw'o w", ["o words"]),
])
def test_bash_quotes_the_candidates_it_inserts(bash_script, hostile_env, typed, expected):
    words = ["ostrel-cli", "configure", "--name", typed]
    assert bash_complete(bash_script, hostile_env, words) == (expected, True)
    assert bash_complete(bash_script, hostile_env, ["ostrel-cli", "configure", "--name", "=",
                                                     typed]) == (expected, True)


def test_completion_reads_the_configuration_without_converting_or_writing_it(shell_env, home):
    folder = home / ".ostrel"
    (folder / "configuration").write_text('[default]\nisolation_mode = "venv"\n')
    (folder / "credentials").write_text('[default]\nostrel_token = "secret-token"\n')
    before = {p.name: (p.read_bytes(), p.stat().st_mtime_ns) for p in folder.iterdir()}
    result = subprocess.run(["ostrel-cli", "__complete", "configure", "--name", ""],
                            capture_output=True, text=True, env=shell_env, timeout=60)
    assert (result.returncode, result.stdout, result.stderr) == (0, ":none\n", "")
    assert {p.name: (p.read_bytes(), p.stat().st_mtime_ns) for p in folder.iterdir()} == before


def interactive(command, args, env, ready, cwd=None):
    """A shell on a terminal, once it shows a prompt matching the regular expression `ready`."""
    child = pexpect.spawn(command, args, env=env, encoding="utf-8", timeout=60,
                          dimensions=(24, 200), cwd=cwd)
    child.expect(ready)
    return child


def typed_line_is(child, typed, completed):
    """Types `typed` and a Tab, then runs the line with "echo X" put in front of it: the shell
    prints the completed line, which must be `completed`."""
    child.send(typed + "\t")
    child.send("\x01echo X\r")  # Ctrl-A: to the start of the line
    child.expect(r"\nX" + re.escape(completed) + r" ?\r\n")


def test_bash_completes_on_tab_in_an_interactive_shell(bash_script, shell_env):
    env = dict(shell_env, TERM="dumb", PS1="READY$ ")
    bash = interactive("bash", ["--norc", "--noprofile", "-i"], env, r"READY\$ ")
    try:
        bash.sendline(f"source {bash_script}")
        bash.expect_exact("READY$ ")
        typed_line_is(bash, "ostrel-cli configure --name w", "ostrel-cli configure --name work")
        typed_line_is(bash, "ostrel-cli configure --name=d", "ostrel-cli configure --name=default")
        typed_line_is(bash, "ostrel-cli help con", "ostrel-cli help configure")
    finally:
        bash.close(force=True)


def zsh_session(env, fpath_folder, cwd=None):
    zsh = interactive("zsh", ["-f", "-i"], dict(env, TERM="xterm"), r"[%#] ", cwd)
    zsh.sendline("PS1='READY> '; unsetopt PROMPT_SP")
    zsh.expect_exact("READY> ")
    zsh.sendline(f"fpath=({fpath_folder} $fpath); autoload -U compinit; compinit -u -D")
    zsh.expect_exact("READY> ")
    return zsh


@pytest.mark.skipif(shutil.which("zsh") is None, reason="zsh is not installed")
def test_zsh_completes_from_the_first_tab_when_loaded_from_fpath(shell_env, tmp_path):
    folder = tmp_path / "zsh-functions"
    folder.mkdir()
    script(shell_env, "zsh", folder)
    zsh = zsh_session(shell_env, folder)
    try:
        typed_line_is(zsh, "ostrel-cli conf", "ostrel-cli configure")
        typed_line_is(zsh, "ostrel-cli configure --name w", "ostrel-cli configure --name work")
        typed_line_is(zsh, "ostrel-cli create-app x --app-type t",
                      "ostrel-cli create-app x --app-type tree")
        typed_line_is(zsh, "ostrel-cli help con", "ostrel-cli help configure")
    finally:
        zsh.close(force=True)


@pytest.mark.skipif(shutil.which("zsh") is None, reason="zsh is not installed")
def test_zsh_completes_when_the_script_is_sourced(shell_env, tmp_path):
    path = script(shell_env, "zsh", tmp_path)
    zsh = zsh_session(shell_env, tmp_path / "nothing-here")
    try:
        zsh.sendline(f"source {path}")
        zsh.expect_exact("READY> ")
        typed_line_is(zsh, "ostrel-cli completion z", "ostrel-cli completion zsh")
    finally:
        zsh.close(force=True)


@pytest.mark.skipif(shutil.which("fish") is None, reason="fish is not installed")
def test_fish_completes_commands_and_known_values(shell_env, tmp_path):
    path = script(shell_env, "fish", tmp_path)
    env = dict(shell_env, TERM="dumb", XDG_CONFIG_HOME=str(tmp_path / "config"),
               XDG_DATA_HOME=str(tmp_path / "data"))
    fish = interactive("fish", ["--no-config", "-i"], env, r"[>#] ")
    try:
        fish.sendline(f"function fish_prompt; echo 'READY> '; end; source {path}")
        fish.expect_exact("READY> ")
        typed_line_is(fish, "ostrel-cli conf", "ostrel-cli configure")
        typed_line_is(fish, "ostrel-cli configure --name w", "ostrel-cli configure --name work")
        typed_line_is(fish, "ostrel-cli create-app x --app-type=t",
                      "ostrel-cli create-app x --app-type=tree")
        typed_line_is(fish, "ostrel-cli help con", "ostrel-cli help configure")
    finally:
        fish.close(force=True)


@pytest.mark.parametrize("shell, check", [("zsh", ["zsh", "-n"]), ("fish", ["fish", "--no-execute"])])
def test_other_shell_scripts_parse(shell_env, tmp_path, shell, check):
    if shutil.which(shell) is None:
        pytest.skip(f"{shell} is not installed")
    path = script(shell_env, shell, tmp_path)
    assert subprocess.run(check + [str(path)], capture_output=True, timeout=30).returncode == 0


def shell_session(shell, env, folder):
    """`shell` on a terminal in `folder`, with the client's completion script loaded and a command
    `show` that prints its arguments, each in <>."""
    path = script(env, shell, folder)
    if shell == "bash":
        child = interactive("bash", ["--norc", "--noprofile", "-i"],
                            dict(env, TERM="dumb", PS1="READY$ "), r"READY\$ ", folder)
        child.sendline(f"source {path}; show() {{ printf '<%s>' \"$@\"; echo; }}")
        child.expect_exact("READY$ ")
    elif shell == "zsh":
        child = zsh_session(env, folder, folder)
        child.sendline("show() { printf '<%s>' \"$@\"; echo; }")
        child.expect_exact("READY> ")
    else:
        env = dict(env, TERM="dumb", XDG_CONFIG_HOME=str(folder / "config"),
                   XDG_DATA_HOME=str(folder / "data"))
        child = interactive("fish", ["--no-config", "-i"], env, r"[>#] ", folder)
        child.sendline(f"function fish_prompt; echo 'READY> '; end; source {path}; "
                       "function show; printf '<%s>' $argv; echo; end")
        child.expect_exact("READY> ")
    return child


@pytest.mark.parametrize("shell", ["bash", "zsh", "fish"])
def test_tab_inserts_each_account_name_as_one_word_that_runs_nothing(hostile_env, tmp_path,
                                                                     shell):
    if shutil.which(shell) is None:
        pytest.skip(f"{shell} is not installed")
    folder = tmp_path / shell
    folder.mkdir()
    child = shell_session(shell, hostile_env, folder)
    try:
        # (After "$" and '"$' zsh and fish offer variables of their own.)
        for typed, name in [("x", "x;touch PWNED"), ("'x", "x;touch PWNED"), ("tw", "two words"),
                            ("'$", "$(touch PWNED)"), (r"\$\(", "$(touch PWNED)"),
                            ("ba", "back\\slash"), ("'ba", "back\\slash")]:
            child.send(f"ostrel-cli configure --name {typed}\t")
            child.send("\x01show \r")  # Ctrl-A: to the start of the line
            child.expect(r"\n<ostrel-cli><configure><--name><([^\r]*)>\r\n")
            assert child.match.group(1) == name, typed
    finally:
        child.close(force=True)
    assert list(folder.glob("PWNED")) == []
