"""The app processes of start, run, test and fix: a program that cannot be started is an error,
and the signals that stop the client (an IDE's stop button, a closed terminal, a service
manager, Ctrl-C) reach the app, which the client waits for before it ends the same way."""

import os
import signal
import subprocess

import pexpect
import pytest

from fixtures.helpers import sandbox_account
from local_app import make_app, mark_installed, wait_for

# A stand-in `docker`: `rm` succeeds; `run` announces itself in READY (its pid), records every
# SIGINT, SIGTERM and SIGHUP it receives in CAUGHT and, 0.3 s after the first, dies of it (or,
# when the file CALM exists, exits with status 0).
DOCKER = """#!/usr/bin/python3
import os, signal, sys, time
if sys.argv[1] == "rm":
    sys.exit(0)
caught = []
def on_signal(number, frame):
    with open({caught!r}, "a") as f:
        f.write(signal.Signals(number).name + "\\n")
    caught.append(number)
for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(number, on_signal)
with open({ready!r}, "w") as f:
    f.write(str(os.getpid()))
deadline = time.monotonic() + 120
while time.monotonic() < deadline and not caught:
    time.sleep(0.01)
time.sleep(0.3)  # a second delivery of the signal would be recorded meanwhile
if os.path.exists({calm!r}):
    sys.exit(0)  # an app that handles the signal and exits by itself
if caught:
    signal.signal(caught[0], signal.SIG_DFL)
    os.kill(os.getpid(), caught[0])
"""



def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A child that ended but was not reaped yet is a zombie: gone for our purpose.
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] != "Z"


@pytest.fixture
def docker_app(home, sandbox, write_config, stubs, tmp_path):
    """An app installed in docker mode (with the code modifier) behind the stand-in docker."""
    write_config(home, {"default": sandbox_account(sandbox, "docker")})
    docker = stubs.dir / "docker"
    docker.write_text(DOCKER.format(caught=str(tmp_path / "caught"), ready=str(tmp_path / "ready"),
                                    calm=str(tmp_path / "calm")))
    docker.chmod(0o755)
    app = make_app(tmp_path / "bridge")
    (app / "ostrel.config.toml").write_text('python_version = "3.10"\n')
    folder = mark_installed(home, "bridge", pip_cache=True)
    (folder / "pip-cache" / "ostrel" / "_codemod").mkdir(parents=True)
    return app


WORDS = {"start": [], "run": ["--", "python", "main.py"], "test": [], "fix": []}


def command_line(command, app):
    return [command, "--app-dir", str(app), *WORDS[command]]


@pytest.mark.parametrize("command, sent", [
    ("start", signal.SIGTERM), ("start", signal.SIGHUP), ("start", signal.SIGINT),
    ("run", signal.SIGTERM), ("test", signal.SIGTERM), ("fix", signal.SIGHUP),
])
def test_a_signal_sent_to_the_client_reaches_the_app_and_ends_the_client(
        ostrel_cli, client_env, home, tmp_path, docker_app, command, sent):
    client = subprocess.Popen([ostrel_cli, *command_line(command, docker_app)],
                              env=client_env(), cwd=str(home), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
    ready = tmp_path / "ready"
    app_pid = None
    try:
        assert wait_for(lambda: ready.exists() and ready.read_text() != "", timeout=30.0), \
            "the app never started"
        app_pid = int(ready.read_text())
        client.send_signal(sent)
        status = client.wait(timeout=30)
        # The client waited for the app, and ended of the app's signal.
        assert not alive(app_pid)
        assert status == -sent
        assert (tmp_path / "caught").read_text() == f"{sent.name}\n"
    finally:
        if client.poll() is None:
            client.kill()
        if app_pid is not None and alive(app_pid):
            os.kill(app_pid, signal.SIGKILL)


def test_ctrl_c_in_the_terminal_reaches_the_app_once(spawn, docker_app, tmp_path):
    child = spawn("start", "--app-dir", docker_app)
    ready = tmp_path / "ready"
    assert wait_for(lambda: ready.exists() and ready.read_text() != "", timeout=30.0), child.before
    child.sendintr()  # the terminal sends SIGINT to the client and the app alike
    child.expect(pexpect.EOF, timeout=30)
    child.close()
    assert child.signalstatus == signal.SIGINT
    assert (tmp_path / "caught").read_text() == "SIGINT\n"


def test_an_app_that_handles_ctrl_c_and_exits_ends_the_client_normally(spawn, docker_app,
                                                                       tmp_path):
    # As a Python prompt does: a calling script must go on afterwards.
    (tmp_path / "calm").touch()
    child = spawn(*command_line("run", docker_app))
    ready = tmp_path / "ready"
    assert wait_for(lambda: ready.exists() and ready.read_text() != "", timeout=30.0), child.before
    child.sendintr()
    child.expect(pexpect.EOF, timeout=30)
    child.close()
    assert child.signalstatus is None
    assert child.exitstatus == 0
    assert (tmp_path / "caught").read_text() == "SIGINT\n"


NOT_FOUND = 'exec: "{}": executable file not found in $PATH'


def test_run_with_a_program_that_is_not_found_fails_with_the_start_error(cli, configured, home,
                                                                         tmp_path):
    app = make_app(tmp_path / "bridge")
    mark_installed(home, "bridge")
    result = cli("run", "--app-dir", app, "--", "pyhton", "main.py")
    assert result.returncode == 1
    assert result.stdout.splitlines()[-1] == \
        "Exiting because of an error: " + NOT_FOUND.format("pyhton")


def test_test_without_the_virtual_environment_fails_with_the_start_error(cli, configured, home,
                                                                          tmp_path):
    app = make_app(tmp_path / "bridge")  # has tests/, but no venv/
    mark_installed(home, "bridge")
    result = cli("test", "--app-dir", app)
    assert result.returncode == 1
    assert result.stdout.splitlines()[-1] == (
        f"Exiting because of an error: cannot start {app}/venv/bin/python: no such file or "
        "directory")


@pytest.mark.parametrize("command", ["start", "run", "test", "fix"])
def test_docker_that_is_not_found_fails_with_the_start_error(cli, docker_app, stubs, command):
    (stubs.dir / "docker").unlink()
    result = cli(*command_line(command, docker_app), env={"PATH": str(stubs.dir)})
    assert result.returncode == 1
    assert result.stdout.splitlines()[-1] == \
        "Exiting because of an error: " + NOT_FOUND.format("docker")


def test_a_started_app_that_fails_still_ends_with_status_zero(cli, configured, home, tmp_path):
    app = make_app(tmp_path / "bridge")
    mark_installed(home, "bridge")
    result = cli("run", "--app-dir", app, "--", "sh", "-c", "exit 3")
    assert result.returncode == 0
    assert "Exiting because of an error" not in result.stdout
