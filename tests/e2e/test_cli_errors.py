"""Parser errors: the report on stderr, the bare text once more on stdout, exit status 1."""
import os
import subprocess

import pytest


def run(binary, home, *args):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home)}
    return subprocess.run([binary, *args], capture_output=True, text=True, env=env, timeout=60)


@pytest.mark.parametrize("args, message, usage", [
    (["describe"], "accepts 1 arg(s), received 0", "  ostrel-cli describe <NAME> [flags]"),
    (["create-app", "a", "b"], "accepts 1 arg(s), received 2", "  ostrel-cli create-app <NAME> [flags]"),
    (["publish", "a", "b", "c"], "accepts at most 2 arg(s), received 3",
     "  ostrel-cli publish --registered-name <NAME> [flags]"),
    (["start", "a", "b"], "accepts at most 1 arg(s), received 2", "  ostrel-cli start [flags]"),
    (["fix", "a", "b"], "accepts at most 1 arg(s), received 2", "  ostrel-cli fix [flags]"),
    (["install", "a", "b"], "accepts at most 1 arg(s), received 2", "  ostrel-cli install [flags]"),
    (["test", "a", "b", "c"], "accepts at most 1 arg(s), received 3", "  ostrel-cli test [flags]"),
    (["version", "--bogus"], "unknown flag: --bogus", "  ostrel-cli version [flags]"),
    (["apps", "-q"], "unknown shorthand flag: 'q' in -q", "  ostrel-cli apps [flags]"),
])
def test_bad_usage_reports_error_and_usage(ostrel_cli, home, args, message, usage):
    result = run(ostrel_cli, home, *args)
    assert result.returncode == 1
    assert result.stderr.startswith(f"Error: {message}\nUsage:\n{usage}\n")
    assert "\nFlags:\n" in result.stderr
    assert result.stdout == message + "\n"


def test_unknown_command_suggests_and_points_at_help(ostrel_cli, home):
    result = run(ostrel_cli, home, "aps")
    text = 'unknown command "aps" for "ostrel-cli"\n\nDid you mean this?\n\tapps\n'
    assert result.returncode == 1
    assert result.stderr == f"Error: {text}\nRun 'ostrel-cli --help' for usage.\n"
    assert result.stdout == text + "\n"


def test_unknown_command_without_close_names(ostrel_cli, home):
    result = run(ostrel_cli, home, "frobnicate", "--x")
    assert result.returncode == 1
    assert result.stdout == 'unknown command "frobnicate" for "ostrel-cli"\n'
    assert "Did you mean" not in result.stderr


def test_commands_without_a_rule_reach_their_handler(ostrel_cli, home):
    # No parser rule: whatever happens next is the handler's answer, never a parser report.
    for args in (["ci-publish"], ["configure", "extra"], ["run", "--", "ls", "-a"]):
        result = run(ostrel_cli, home, *args)
        assert "Error:" not in result.stderr, args
        assert "arg(s)" not in result.stdout, args
