"""run and test: commands and unit tests in the app's installed environment."""

import pytest

from fixtures.helpers import sandbox_account
from local_app import (install_folder, installed_venv_app, make_app, mark_installed,  # noqa: F401
                       venv_app)

INVALID_MODE = ("Exiting because of an error: invalid isolation mode selected, please use the "
                "command 'ostrel-cli configure' to correctly set the isolation mode")


def env_lines(stdout):
    return dict(line.split("=", 1) for line in stdout.splitlines() if "=" in line)


def test_run_env_shows_the_app_variables(cli, venv_app, home, tmp, sandbox):
    result = cli("run", "--app-dir", venv_app, "-e", "FOO=bar,baz", "--", "env")
    assert result.returncode == 0, result.stdout
    env = env_lines(result.stdout)
    signals = install_folder(home, "bridge") / "signals"
    expected = {
        "FOO": "bar,baz",
        "ENVIRONMENT": "development",
        "OSTREL_ENV": sandbox.host,
        "OSTREL_DEV": sandbox.email,
        "OSTREL_TOKEN": sandbox.token,
        "CONNECTOR_AUTORELOAD": "false",
        "VIRTUAL_ENV": f"{venv_app}/venv/",
        "PYTHONPATH": str(venv_app),
        "MANIFEST_PATH": f"{venv_app}/manifest/",
        "RELOAD_PATH": f"{signals}/reload",
        "READY_PATH": f"{tmp}/healthy",
    }
    assert {k: env.get(k) for k in expected} == expected
    assert env["PATH"].startswith(f"{venv_app}/venv/bin:")


def test_run_takes_an_existing_first_word_as_the_deprecated_app_folder(cli, venv_app):
    result = cli("run", "--", venv_app, "python3", "-c",
                 "import os; print(os.environ['VIRTUAL_ENV'])", cwd=venv_app.parent)
    assert result.returncode == 0, result.stdout
    assert (f"WARNING: providing <APPNAME> as an argument will be removed in the future. Please "
            f"provide the app directory using '--app-dir {venv_app}', or call the command from "
            f"within the app folder directly and omit '{venv_app}' altogether.") in result.stdout
    assert f"{venv_app}/venv/" in result.stdout.splitlines()


@pytest.mark.parametrize("words", [["venv/bin/python", "-c", "import sys; print(sys.argv[1:])"],
                                   ["./tool.sh"]], ids=["venv-python", "script"])
def test_run_takes_an_existing_file_as_the_command_not_as_the_app_folder(cli, venv_app, tmp_path,
                                                                        words):
    # Run from a folder that holds the script and a link to the app's venv, so both first words
    # name existing files relative to the working folder.
    (tmp_path / "venv").symlink_to(venv_app / "venv")
    script = tmp_path / "tool.sh"
    script.write_text("#!/bin/sh\necho \"['$1']\"\n")
    script.chmod(0o755)
    result = cli("run", "--app-dir", venv_app, "--", *words, "arg", cwd=tmp_path)
    assert result.returncode == 0, result.stdout
    assert "WARNING" not in result.stdout
    assert result.stdout.splitlines()[-1] == "['arg']"

@pytest.mark.parametrize("words, expected", [
    # The environment's own interpreter and pip, not the system's (Debian has no `python`).
    (["python", "-c", "import sys; print(sys.prefix)"], "{app}/venv"),
    (["pip", "--version"], "{app}/venv/lib/"),
    # A PATH given to the app cannot hide the client's programs.
    (["-e", "PATH=/nowhere", "--", "env"], "PATH=/nowhere"),
])
def test_run_looks_a_program_up_on_the_apps_path_first(cli, venv_app, words, expected):
    flags, command = (words[:2], words[3:]) if words[0] == "-e" else ([], words)
    result = cli("run", "--app-dir", venv_app, *flags, "--", *command)
    assert result.returncode == 0, result.stdout + result.stderr
    assert expected.format(app=venv_app) in result.stdout


def test_run_echo_command_shows_the_words_as_given(cli, venv_app):
    result = cli("run", "--app-dir", venv_app, "--echo-command", "--", "python", "main.py")
    assert result.returncode == 0, result.stdout
    assert result.stdout.splitlines()[-1] == " python main.py"


def docker_app(home, stubs, tmp_path, python_version):
    """An app installed in docker mode, with `python_version` in its settings, behind the stub."""
    stubs.add("docker")
    app = make_app(tmp_path / "harbour")
    (app / "ostrel.config.toml").write_text(f'python_version = "{python_version}"\n')
    mark_installed(home, "harbour", pip_cache=True)
    return app


def test_run_echo_command_in_docker_mode(cli, home, docker_account, stubs, tmp_path):
    app = docker_app(home, stubs, tmp_path, "3.10")
    result = cli("run", "--app-dir", app, "--echo-command", "--", "ls", "-a")
    assert result.returncode == 0, result.stdout
    line = next(l for l in result.stdout.splitlines() if l.startswith(" docker run"))
    # The image comes from --python alone, never from the settings file.
    assert line.endswith(" -w=/usr/src/app/ python:3.7-buster ls -a")
    assert "-e CONNECTOR_AUTORELOAD=false" in line


def test_run_refuses_an_unknown_isolation_mode(cli, home, sandbox, write_config, tmp_path):
    write_config(home, {"default": sandbox_account(sandbox, "vm")})
    app = make_app(tmp_path / "bridge")
    mark_installed(home, "bridge")
    result = cli("run", "--app-dir", app, "--", "true")
    assert result.returncode == 1
    assert result.stdout.splitlines()[-1] == INVALID_MODE


def test_test_runs_the_app_tests_and_ends_with_their_status(cli, venv_app):
    result = cli("test", "--app-dir", venv_app)
    assert result.returncode == 0, result.stdout
    assert "Ran 1 test" in result.stderr
    # `ostrel-cli test && git push` must not push failing code.
    failing = cli("test", "--app-dir", venv_app, "--path", "tests.test_greeting.TestMissing")
    assert failing.returncode == 1
    assert "FAILED (errors=1)" in failing.stderr
    assert "Exiting because of an error" not in failing.stdout


@pytest.mark.parametrize("path, words", [
    ("tests", "-m unittest discover -s tests"),
    ("tests.test_greeting.TestGreeting", "-m unittest tests.test_greeting.TestGreeting"),
])
def test_test_echo_command(cli, venv_app, path, words):
    result = cli("test", "--app-dir", venv_app, "--path", path, "--echo-command")
    assert result.returncode == 0, result.stdout
    assert f" {venv_app}/venv/bin/python {words}" in result.stdout.splitlines()


def test_test_docker_command_line(cli, home, docker_account, stubs, tmp_path):
    app = docker_app(home, stubs, tmp_path, "3.9")
    result = cli("test", "--app-dir", app, "--dns", "8.8.8.8")
    assert result.returncode == 0, result.stdout
    (run,) = stubs.calls("docker")  # no left-over container is removed first
    assert run["args"][:2] == ["run", "--memory=500m"]
    assert run["args"][-9:] == ["--dns=8.8.8.8", "-w=/usr/src/app/", "python:3.9-buster", "python",
                                "-m", "unittest", "discover", "-s", "tests"]


def test_test_without_tests_folder(cli, configured, home, tmp_path):
    app = make_app(tmp_path / "bridge", {"app/__init__.py": "", "checks/__init__.py": ""})
    mark_installed(home, "bridge")
    result = cli("test", "--app-dir", app, "--path", "checks")
    assert result.returncode == 1
    assert result.stdout.splitlines()[-1] == "Exiting because of an error: no tests folder found"


@pytest.mark.parametrize("command", [["run", "--", "true"], ["test"]])
def test_missing_install_is_reported(cli, configured, tmp_path, command):
    app = make_app(tmp_path / "bridge")
    result = cli(*command[:1], "--app-dir", app, *command[1:])
    assert result.returncode == 1
    assert result.stdout.splitlines()[-1] == (
        "Exiting because of an error: app is not (properly) installed")
