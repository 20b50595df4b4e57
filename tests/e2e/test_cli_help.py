"""Help pages: root without arguments, --help, help [command]; the hidden completion command."""
import os
import subprocess

import pytest

VISIBLE = [
    "apps", "check-system", "ci-install", "ci-publish", "ci-test", "clear", "configure",
    "create-app", "describe", "fix", "help", "install", "publish", "run", "start", "test",
    "upgrade", "version",
]


def run(binary, home, *args, env=None):
    base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home)}
    base.update(env or {})
    return subprocess.run([binary, *args], capture_output=True, text=True, env=base, timeout=60)


def listed_commands(page):
    section = page.split("Available Commands:\n", 1)[1].split("\n\n", 1)[0]
    return [line.split()[0] for line in section.splitlines()]


def test_root_help_lists_visible_commands_alphabetically(ostrel_cli, home):
    bare = run(ostrel_cli, home)
    assert bare.returncode == 0 and bare.stderr == ""
    assert bare.stdout.startswith(
        "This command-line interface (CLI) is the launchpad for app development on the OSTREL "
        "platform\n\nUsage:\n  ostrel-cli [command]\n")
    assert listed_commands(bare.stdout) == VISIBLE
    assert "completion" not in bare.stdout
    assert "  -h, --help   help for ostrel-cli\n" in bare.stdout
    for args in (["--help"], ["-h"], ["help"]):
        same = run(ostrel_cli, home, *args)
        assert (same.returncode, same.stdout) == (0, bare.stdout), args


@pytest.mark.parametrize("args, top, usage", [
    (["describe", "--help"],
     "Show latest published versions of an app by the given registered name. Shows the last 10 "
     "published app versions.\n\n",
     "Usage:\n  ostrel-cli describe <NAME> [flags]\n"),
    (["help", "configure", "list-accounts"],
     "Lists the configured accounts. These accounts are related to a specific OSTREL development "
     "environment.\n\n",
     "Usage:\n  ostrel-cli configure list-accounts [flags]\n"),
    (["check-system", "-h"],
     "Check if software environment is ready for ostrel apps.\nThe following checks are "
     "performed:\n\ndefault:\n\n- OS has internet access\n- OS can access PyPI\n- OS can access "
     "OSTREL domains\n- Python (64-bit) is installed and configured\n\n--docker:\n\n- OS has "
     "internet access\n- Docker is running \n- Docker can use correct container\n",
     "Usage:\n  ostrel-cli check-system [flags]\n"),
    (["publish", "--help"],
     "Publish the (current state of the) app to the platform under the specified registered "
     "name.\n\n",
     "Usage:\n  ostrel-cli publish --registered-name <NAME> [flags]\n"),
])
def test_command_help_shows_long_text_then_usage(ostrel_cli, home, args, top, usage):
    result = run(ostrel_cli, home, *args)
    assert result.returncode == 0
    assert result.stdout.startswith(top)
    assert usage in result.stdout
    assert "  -h, --help " in result.stdout


def test_configure_help_lists_its_sub_commands(ostrel_cli, home):
    page = run(ostrel_cli, home, "configure", "--help").stdout
    assert "Usage:\n  ostrel-cli configure [flags]\n  ostrel-cli configure [command]\n" in page
    assert listed_commands(page) == ["delete-account", "list-accounts", "switch-account"]


def test_hidden_completion_still_prints_scripts(ostrel_cli, home):
    for shell, marker in (("bash", "complete -o default -F"), ("zsh", "#compdef ostrel-cli"),
                          ("fish", "complete -c ostrel-cli")):
        result = run(ostrel_cli, home, "completion", shell)
        assert result.returncode == 0, shell
        assert marker in result.stdout, shell
    listing = run(ostrel_cli, home, "completion").stdout
    assert listing.count("Available Commands:") == 1 and "  bash " in listing


def test_missing_home_is_fatal_even_for_help(ostrel_cli, home):
    for value in ("", None):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        if value is not None:
            env["HOME"] = value
        result = subprocess.run([ostrel_cli, "--help"], capture_output=True, text=True, env=env,
                                timeout=60)
        assert result.returncode == 1
        assert result.stdout == "Exiting because of an error: $HOME is not defined\n"
