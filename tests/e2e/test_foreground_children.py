"""Every child the client runs in the foreground (install's steps, the venv creation, ci-install,
ci-test, the check-system probes) gets the signals that stop the client passed on, and the
client waits for it before it ends of the same signal: no step is left running on its own."""

import os
import signal
import subprocess

import pytest

from fixtures import helpers, signal_stub
from local_app import wait_for

# A stand-in program. Called with arguments that start with WAIT, it announces itself in READY
# (its pid), records every SIGINT, SIGTERM and SIGHUP it receives in CAUGHT and, 0.3 s after the
# first, dies of it; called otherwise, it runs REAL with its arguments (or exits 0 without one).
WAITING = """#!/usr/bin/python3
import os, signal, sys, time
args = sys.argv[1:]
if args[:{count}] != {wait!r}:
    if {real!r}:
        os.execv({real!r}, [{real!r}] + args)
    sys.exit(0)
""" + signal_stub.SIGNAL_RECORDER + """if caught:
    signal.signal(caught[0], signal.SIG_DFL)
    os.kill(os.getpid(), caught[0])
"""


def waiting_program(path, tmp_path, wait=(), real=""):
    path.write_text(WAITING.format(count=len(wait), wait=list(wait), real=real,
                                   caught=str(tmp_path / "caught"), ready=str(tmp_path / "ready")))
    path.chmod(0o755)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] != "Z"


def docker_install(sandbox, home, stubs, tmp_path):
    helpers.write_config(home, {"default": helpers.sandbox_account(sandbox, "docker")})
    waiting_program(stubs.dir / "docker", tmp_path, wait=["run"])
    return ["install", "--connector", "5.2.0"]


def venv_creation(sandbox, home, stubs, tmp_path):
    python = tmp_path / "python-folder"
    python.mkdir()
    # The version checks run the real interpreter; the venv creation waits.
    waiting_program(python / "python3", tmp_path, wait=["-m", "venv"], real="/usr/bin/python3")
    helpers.write_config(home, {"default": helpers.sandbox_account(sandbox, "venv", str(python))})
    return ["install", "--connector", "5.2.0"]


def ci_install(sandbox, home, stubs, tmp_path):
    waiting_program(stubs.dir / "pip", tmp_path)
    return ["ci-install"]


def ci_test(sandbox, home, stubs, tmp_path):
    waiting_program(stubs.dir / "python3", tmp_path, wait=["-m", "unittest"],
                    real="/usr/bin/python3")
    return ["ci-test"]


def check_system(sandbox, home, stubs, tmp_path):
    waiting_program(stubs.dir / "curl", tmp_path)
    return ["check-system"]


@pytest.mark.parametrize("setup, sent", [
    (docker_install, signal.SIGTERM), (docker_install, signal.SIGINT),
    (venv_creation, signal.SIGHUP), (ci_install, signal.SIGTERM), (ci_test, signal.SIGTERM),
    (check_system, signal.SIGTERM),
], ids=["install-docker-TERM", "install-docker-INT", "install-venv-HUP", "ci-install", "ci-test",
        "check-system"])
def test_a_stop_signal_reaches_the_step_and_the_client_ends_after_it(
        ostrel_cli, client_env, sandbox, home, stubs, tmp_path, setup, sent):
    app = tmp_path / "bridge"
    helpers.write_files(app, {"requirements.txt": "# ostrel==12.0.0\n", "app/__init__.py": "",
                              "tests/__init__.py": ""})
    # The commands work on the app in the working folder.
    client = subprocess.Popen([ostrel_cli, *setup(sandbox, home, stubs, tmp_path)],
                              env=client_env(), cwd=str(app), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              start_new_session=True, text=True)
    ready = tmp_path / "ready"
    step = None
    try:
        assert wait_for(lambda: ready.exists() and ready.read_text() != "" or
                        client.poll() is not None, timeout=60.0)
        assert client.poll() is None, client.stdout.read()
        step = int(ready.read_text())
        client.send_signal(sent)
        status = client.wait(timeout=30)
        # The client waited for the step, which got the signal once, and ended of it.
        assert not alive(step)
        assert status == -sent, client.stdout.read()
        assert (tmp_path / "caught").read_text() == f"{sent.name}\n"
    finally:
        if client.poll() is None:
            client.kill()
        if step is not None and alive(step):
            os.kill(step, signal.SIGKILL)
