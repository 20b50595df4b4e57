"""Help pages: root without arguments, --help, help [command]; the hidden completion command."""
import os
import subprocess

import pytest

from fixtures.command_tree import listed_commands

# The commands every release has; the root lists these and whatever the tree adds to them.
REQUIRED = {
    "apps", "check-system", "ci-install", "ci-publish", "ci-test", "clear", "configure",
    "create-app", "describe", "fix", "help", "install", "publish", "run", "start", "test",
    "upgrade", "version",
}


def run(binary, home, *args, env=None):
    base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home)}
    base.update(env or {})
    return subprocess.run([binary, *args], capture_output=True, text=True, env=base, timeout=60)


def test_root_help_lists_visible_commands_alphabetically(ostrel_cli, home):
    bare = run(ostrel_cli, home)
    assert bare.returncode == 0 and bare.stderr == ""
    assert bare.stdout.startswith(
        "This command-line interface (CLI) is the launchpad for app development on the OSTREL "
        "platform\n\nUsage:\n  ostrel-cli [command]\n")
    listed = listed_commands(bare.stdout)
    assert listed == sorted(listed) and REQUIRED <= set(listed)
    # The tree's own view of its visible commands, through the completion command.
    tree = run(ostrel_cli, home, "__complete", "").stdout.splitlines()
    assert [line.split("\t")[0] for line in tree[:-1]] == listed and tree[-1] == ":none"
    assert "completion" not in bare.stdout and "__complete" not in bare.stdout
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


# Every command's usage line, short text (as listed by its parent) and long text (top of its
# own help page). These words are what users and scripts see; each command file keeps its own.
COMMAND_TEXTS = [
    ([], "apps", "List apps.",
     "List apps that are connected to your OSTREL development account."),
    ([], "check-system", "Check if software environment is ready for ostrel apps.",
     "Check if software environment is ready for ostrel apps.\nThe following checks are "
     "performed:\n\ndefault:\n\n- OS has internet access\n- OS can access PyPI\n- OS can access "
     "OSTREL domains\n- Python (64-bit) is installed and configured\n\n--docker:\n\n- OS has "
     "internet access\n- Docker is running \n- Docker can use correct container\n- Docker has "
     "access to user directory\n- Docker has internet access\n- Docker can access PyPI\n- Docker "
     "can access OSTREL domains"),
    ([], "ci-install", "Install the required dependencies (for CI use only).",
     "Install the required dependencies: ostrel SDK, connector and app dependencies (for ci use "
     "only)."),
    ([], "ci-publish <NAME>", "Publish the app (for CI use only).",
     "Publish the (current state of the) app to the platform (for CI use only)."),
    ([], "ci-test", "Perform unittests (for CI use only).",
     "Execute unittests which are found inside the tests folder.\nThe following command is "
     "executed: python -m unittest discover -s tests."),
    ([], "clear", "Clear entities and entity types.",
     "Clear current entities and entity types present in your environment."),
    ([], "configure", "Configure your development account (e.g. set username and token).",
     "Configure your development account, consisting of: \n  - isolation mode (e.g. 'venv' or "
     "'docker')\n  - python path\n  - environment\n  - username\n  - token\n\nA configuration "
     "file will be written to the '.ostrel' folder in your user home directory.\n  - Windows: "
     "this is the directory set in the USERPROFILE environment variable\n  - Linux: this is the "
     "directory set in the HOME environment variable\n\nBy using the --name flag you can "
     "configure a specific account (default=\"default\"). A new\nconfiguration account is "
     "created if it does not yet exist."),
    (["configure"], "delete-account", "Delete a specific configuration account.",
     "Delete a specific configuration account. This will not delete your account from the "
     "environment it is registered on!"),
    (["configure"], "list-accounts", "Lists the configured accounts.",
     "Lists the configured accounts. These accounts are related to a specific OSTREL "
     "development environment."),
    (["configure"], "switch-account", "Switch to another configuration account.",
     "Switch to another configuration account, without needing to reconfigure the current "
     "active account."),
    ([], "create-app <NAME>", "Create a new OSTREL app.",
     "Create a new OSTREL app with the given name within the current working directory using "
     "the latest SDK, as a starting point for development. If '.' is used as <NAME> the app "
     "will be created directly inside the current working directory."),
    ([], "describe <NAME>", "Show latest published versions of an app.",
     "Show latest published versions of an app by the given registered name. Shows the last 10 "
     "published app versions."),
    ([], "fix", "Fix deprecations by modifying the app source code.",
     "Fix deprecations by modifying the app source code.\nSpecify the desired upgrade(s) with "
     "argument(s).\nA diff is shown with the proposed changes and a prompt to accept or "
     "reject.\nPrompt can be skipped with the 'apply' flag.\nThe source files are overwritten "
     "with the modified content. Specify the 'keep-original' flag to write an extra file "
     "'ORIGINAL_FILENAME.orig.py' with the original content.\nThis command is only available "
     "for apps using SDK >= 11.14.0"),
    ([], "install", "Install the app.",
     "Install the app and its dependencies in the '.ostrel/ostrel-installs' folder in the "
     "user's home directory."),
    ([], "publish --registered-name <NAME>", "Publish the app.",
     "Publish the (current state of the) app to the platform under the specified registered "
     "name."),
    ([], "run", "Run a command in the app container.",
     "Run a given command in the container of the app.\nUse two dashes when using flags in your "
     "command: e.g. 'run -- ls -a'"),
    ([], "start", "Start the app.",
     "Start the app, connect it to the platform and make it available in the browser for local "
     "development."),
    ([], "test",
     "Execute all unittests found inside the 'tests' directory, or in the 'path' provided.",
     "Execute all unittests found inside the 'tests' directory, or in the 'path' provided.\nThe "
     "following command is executed in case of a directory: python -m unittest discover -s "
     "tests,\nThe following command is executed in case of a module, class, or method: python "
     "-m unittest tests.<test_file>.<test_class>.<test_method>"),
    ([], "upgrade", "Upgrade the CLI to the latest version.",
     "Upgrade the CLI to the latest version."),
    ([], "version", "Show the CLI version.", "Show the CLI version."),
]


@pytest.mark.parametrize("parents, use, short, long", COMMAND_TEXTS,
                         ids=[c[1].split()[0] for c in COMMAND_TEXTS])
def test_every_command_has_its_exact_texts(ostrel_cli, home, parents, use, short, long):
    name = use.split()[0]
    page = run(ostrel_cli, home, "help", *parents, name)
    assert (page.returncode, page.stderr) == (0, "")
    assert page.stdout.startswith(long + "\n\nUsage:\n  " +
                                  " ".join(["ostrel-cli", *parents, use]) + " [flags]\n")
    assert run(ostrel_cli, home, *parents, name, "--help").stdout == page.stdout
    listing = run(ostrel_cli, home, *parents, "--help").stdout
    assert any(line.startswith("  " + name + " ") and line.split(None, 1)[1] == short
               for line in listing.splitlines()), listing


def test_version_flag_prints_the_version_line_without_the_update_check(sandbox, cli):
    result = cli("--version")
    assert (result.returncode, result.stdout, result.stderr) == (0, "Version: unreleased\n", "")
    assert sandbox.requests() == []
    # Only the root takes it, and its help page stays as it was.
    assert "--version" not in cli("--help").stdout
    refused = cli("apps", "--version")
    assert (refused.returncode, refused.stdout) == (1, "unknown flag: --version\n")
