"""The app processes of start, run, test and fix: a program that cannot be started is an error,
and the signals that stop the client (an IDE's stop button, a closed terminal, a service
manager, Ctrl-C) reach the app, which the client waits for before it ends the same way."""

import os
import resource
import signal
import subprocess

import pexpect
import pytest

from fixtures import signal_stub
from local_app import make_app, mark_installed, wait_for

# A stand-in `docker`: `rm` succeeds; `run` announces itself in READY (its pid), records every
# SIGINT, SIGTERM and SIGHUP it receives in CAUGHT and, 0.3 s after the first, dies of it (or,
# when the file CALM exists, exits with status 0).
DOCKER = """#!/usr/bin/python3
import os, signal, sys, time
if sys.argv[1] == "rm":
    sys.exit(0)
""" + signal_stub.SIGNAL_RECORDER + """if os.path.exists({calm!r}):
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
def docker_app(home, docker_account, stubs, tmp_path):
    """An app installed in docker mode (with the code modifier) behind the stand-in docker."""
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


def test_a_failing_app_ends_the_client_with_its_status(cli, configured, home, tmp_path):
    app = make_app(tmp_path / "bridge")
    mark_installed(home, "bridge")
    result = cli("run", "--app-dir", app, "--", "sh", "-c", "echo out; exit 3")
    assert result.returncode == 3
    # The app's own output is all there is.
    assert result.stdout.splitlines()[-1] == "out"
    assert "Exiting because of an error" not in result.stdout


@pytest.mark.parametrize("command", ["start", "run", "test", "fix"])
def test_every_app_command_ends_with_the_apps_status(cli, docker_app, stubs, command):
    stubs.add("docker", exit_code=4, stdout="the app says why\n")
    result = cli(*command_line(command, docker_app))
    assert result.returncode == 4, result.stdout
    assert result.stdout.splitlines()[-1] == "the app says why"


def client_with_core_files(ostrel_cli, client_env, cwd, args):
    """Starts the client in `cwd` as a process that may dump core, should it crash."""
    env = client_env()
    # The address sanitizer of a test build would otherwise turn core files off by itself.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "disable_coredump=0"]))

    def allow_core_files():
        resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

    return subprocess.Popen([ostrel_cli, *args], env=env, cwd=str(cwd), preexec_fn=allow_core_files,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, start_new_session=True)


def core_files(folder):
    return [p.name for p in folder.iterdir() if p.name.startswith("core")]


def test_a_crashing_app_ends_the_client_with_the_shells_status_and_no_core(
        ostrel_cli, client_env, configured, home, tmp_path):
    app = make_app(tmp_path / "bridge")
    mark_installed(home, "bridge")
    # The app's own crash leaves no core file: any core file would be the client's.
    client = client_with_core_files(ostrel_cli, client_env, app,
                                    ["run", "--", "sh", "-c", "ulimit -c 0; kill -SEGV $$"])
    output, _ = client.communicate(timeout=60)
    assert client.returncode == 128 + signal.SIGSEGV, output
    assert "Exiting because of an error" not in output
    assert core_files(app) == []


def test_the_client_never_dumps_core(ostrel_cli, client_env, configured, home, tmp_path):
    # It holds a token: a core file of it would hold the token too.
    app = make_app(tmp_path / "bridge")
    mark_installed(home, "bridge")
    ready = tmp_path / "ready"
    # The app gets the signal passed on: its own core file is turned off.
    client = client_with_core_files(
        ostrel_cli, client_env, app,
        ["run", "--", "sh", "-c", f'ulimit -c 0; echo $$ > "{ready}"; exec sleep 120'])
    child = None
    try:
        assert wait_for(lambda: ready.exists() and ready.read_text().strip() != "", timeout=30.0)
        child = int(ready.read_text())
        client.send_signal(signal.SIGQUIT)  # ends a process with a core dump by default
        assert client.wait(timeout=30) == -signal.SIGQUIT
        assert core_files(app) == []
    finally:
        if client.poll() is None:
            client.kill()
        if child is not None and alive(child):
            os.kill(child, signal.SIGKILL)


def test_the_app_gets_no_descriptor_of_the_client_beyond_the_standard_three(cli, configured,
                                                                            home, tmp_path):
    # The client has made requests (the credential check) by the time the app starts.
    app = make_app(tmp_path / "bridge")
    mark_installed(home, "bridge")
    result = cli("run", "--app-dir", app, "--", "sh", "-c",
                 "for fd in $(seq 0 64); do [ -e /proc/self/fd/$fd ] && echo open $fd; done; true")
    assert result.returncode == 0, result.stdout
    assert [l for l in result.stdout.splitlines() if l.startswith("open ")] == \
        ["open 0", "open 1", "open 2"]


def ignoring(*numbers):
    def ignore():
        for number in numbers:
            signal.signal(number, signal.SIG_IGN)
    return ignore


@pytest.mark.parametrize("ignored, words, status, output", [
    # Under nohup the app survives a hang-up as the client does.
    (signal.SIGHUP, ["sh", "-c", "kill -HUP $$; echo survived"], 0, "survived"),
    # An inherited SIGCHLD "ignore" would have the system discard the app's status.
    (signal.SIGCHLD, ["sh", "-c", "echo ended; exit 3"], 3, "ended"),
])
def test_signals_the_client_was_started_with_ignored(ostrel_cli, client_env, configured, home,
                                                     tmp_path, ignored, words, status, output):
    app = make_app(tmp_path / "bridge")
    mark_installed(home, "bridge")
    result = subprocess.run([ostrel_cli, "run", "--app-dir", str(app), "--", *words],
                            env=client_env(), cwd=str(home), preexec_fn=ignoring(ignored),
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    assert result.returncode == status, result.stdout + result.stderr
    assert result.stdout.splitlines()[-1] == output
