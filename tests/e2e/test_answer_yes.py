"""--yes (-y) answers every confirmation of publish, install and start for scripts, and shows each
question with "Yes" after it."""

import subprocess

import pytest

from fixtures.helpers import git_repo, sandbox_account
from local_app import make_app, mark_installed

PYTHON_Q = "? Do you want to continue anyway? (y/N) "


def local_python():
    return subprocess.run(["/usr/bin/python3", "-c",
                           "import sys; print(f'{sys.version_info[0]}.{sys.version_info[1]}')"],
                          capture_output=True, text=True, check=True).stdout.strip()


@pytest.mark.parametrize("flag", ["--yes", "-y"])
def test_publish_answers_both_questions_yes_and_shows_them(sandbox, configured, cli, home, flag):
    other = "3.9" if local_python() == "3.10" else "3.10"
    app = git_repo(home / "app", {"a.py": "", "ostrel.config.toml": f'python_version = "{other}"\n'},
                   tag="1.0")
    sandbox.add_app("demo")
    sandbox.set_publish_steps(["VALIDATING"])
    # No input at all: a question that were really asked would end the command.
    result = cli("publish", "--registered-name", "demo", "--tag", "2.0", flag, cwd=app, input="")
    assert result.returncode == 0, result.stdout
    lines = result.stdout.splitlines()
    assert PYTHON_Q + "Yes" in lines
    assert ("? the provided tag (2.0) differs from the app's Git tag (1.0). Do you want to "
            "continue anyway? (y/N) Yes") in lines
    assert len(sandbox.uploads()) == 1


def test_publish_without_yes_still_asks(sandbox, configured, cli, home):
    other = "3.9" if local_python() == "3.10" else "3.10"
    app = git_repo(home / "app", {"a.py": "", "ostrel.config.toml": f'python_version = "{other}"\n'},
                   tag="1.0")
    sandbox.add_app("demo")
    result = cli("publish", "--registered-name", "demo", cwd=app, input="")
    assert result.returncode == 1
    assert result.stdout.splitlines()[-2] == PYTHON_Q
    assert sandbox.uploads() == []


@pytest.mark.parametrize("command", ["install", "start"])
def test_install_and_start_take_yes_and_change_nothing_else(cli, sandbox, home, write_config, stubs,
                                                            tmp_path, command):
    """Neither asks a question today; the flag is accepted so that scripts can pass it to all
    three commands."""
    write_config(home, {"default": sandbox_account(sandbox, "docker", python_path="")})
    stubs.add("docker")
    app = make_app(tmp_path / "harbour")
    mark_installed(home, "harbour", pip_cache=True)
    args = [command, "--app-dir", app] + (["--echo-command"] if command == "start" else [])
    plain = cli(*args)
    answered = cli(*args, "-y")
    assert plain.returncode == 0, plain.stdout
    assert answered.returncode == 0, answered.stdout
    assert answered.stdout == plain.stdout
    calls = [call["args"] for call in stubs.calls("docker")]
    assert calls[:len(calls) // 2] == calls[len(calls) // 2:]
