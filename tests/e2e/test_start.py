"""start: the app runs under the connector beside the reload watcher."""

import os
import re
import shutil
import signal
import subprocess
import time

import pexpect
import pytest

from local_app import (install_folder, installed_venv_app, make_app, mark_installed,  # noqa: F401
                       venv_app, wait_for)

START_CODE = '"import connector; connector.start()"'
NOT_INSTALLED = ("App installation was not found. The app should be installed with "
                 "'ostrel-cli install' before starting the app.")


def touch_until(child, path, pattern, timeout=120):
    """Saves `path` once a second until the child prints `pattern`: the watcher only sees changes
    once its first cycle has added its watches, which takes a while on a busy machine."""
    deadline = time.monotonic() + timeout
    attempt = 0
    while time.monotonic() < deadline:
        attempt += 1
        path.write_text(f"GREETING = 'hello'\nSAVED = {attempt}\n")
        try:
            child.expect(pattern, timeout=1)
            return
        except pexpect.TIMEOUT:
            continue
    pytest.fail(f"no {pattern!r} after saving {path}; output: {child.before}")


def test_start_reloads_the_app_when_its_code_changes(spawn, venv_app, home):
    child = spawn("start", "--app-dir", venv_app, env={"SANDBOX_CONNECTOR_MAX_RELOADS": "1"})
    child.expect("connector: app is ready", timeout=120)
    touch_until(child, venv_app / "app" / "pages" / "__init__.py", r"connector: app reloaded \(1\)")
    child.expect(pexpect.EOF, timeout=60)
    child.close()
    assert child.exitstatus == 0
    assert (install_folder(home, "bridge") / "signals" / "reload").is_file()


def test_no_autoreload_tells_the_app_but_still_signals(spawn, venv_app, home, tmp_path):
    reload_file = install_folder(home, "bridge") / "signals" / "reload"
    stop_file = tmp_path / "stop-connector"
    child = spawn("start", "--no-autoreload", "--app-dir", venv_app,
                  env={"SANDBOX_CONNECTOR_STOP_FILE": stop_file})
    child.expect("connector: autoreload is off", timeout=120)
    assert not reload_file.exists()
    saved = 0

    def save():
        nonlocal saved
        saved += 1
        (venv_app / "manifest" / "app.json").write_text(f'{{"saved": {saved}}}\n')
        return reload_file.exists()

    # Saves until the watcher, once its first cycle has added its watches, signals.
    assert wait_for(save, timeout=120), "the watcher wrote no reload file"
    stop_file.touch()
    child.expect(pexpect.EOF, timeout=60)
    child.close()
    assert "app reloaded" not in child.before
    assert child.exitstatus == 0


def connector_processes(app):
    """Pids of connectors running from `app`'s venv."""
    python = f"{app}/venv/bin/python"
    pids = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if words and words[0].decode(errors="replace") == python:
            pids.append(int(entry))
    return pids


def test_fatal_watcher_error_stops_the_app_before_the_client_ends(ostrel_cli, client_env,
                                                                  installed_venv_app, home,
                                                                  configured, tmp_path):
    app = tmp_path / "bridge"
    shutil.copytree(installed_venv_app, app, symlinks=True)
    mark_installed(home, "bridge")
    # No terminal: nothing but the client itself can stop the app when the client ends.
    client = subprocess.Popen([ostrel_cli, "start", "--app-dir", str(app)], env=client_env(),
                              cwd=str(home), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, start_new_session=True)
    try:
        lines = []
        for line in client.stdout:
            lines.append(line)
            if "connector: app is ready" in line:
                break
        assert connector_processes(app), "".join(lines)
        # `app` becomes a link to itself: examining it fails with another error than absence.
        shutil.rmtree(app / "app")
        (app / "app").symlink_to("app")
        status = client.wait(timeout=60)
    finally:
        if client.poll() is None:
            client.kill()
        left = connector_processes(app)
        for pid in left:  # an orphaned app would keep the output pipe open
            os.kill(pid, signal.SIGKILL)
    output = client.stdout.read()
    assert status == 1
    assert re.search(r"^Exiting because of an error: stat .*/app: ", output, re.M), output
    assert left == []


def test_autoreload_flag_is_deprecated(cli, venv_app):
    result = cli("start", "--autoreload", "--echo-command", "--app-dir", venv_app)
    assert result.returncode == 0, result.stdout
    assert ("WARNING: the flag '--autoreload' will be removed in the future. Autoreload is enabled "
            "by default and can be disabled with the '--no-autoreload' flag.") in result.stdout


def test_echo_command_in_venv_mode_prints_the_connector_command(cli, venv_app):
    result = cli("start", "--echo-command", "--app-dir", venv_app)
    assert result.returncode == 0, result.stdout
    line = f" {venv_app}/venv/bin/python -Wd -c {START_CODE}"
    assert line in result.stdout.splitlines()
    assert "connector:" not in result.stdout


@pytest.fixture
def docker_app(tmp_path, home, docker_account, stubs):
    stubs.add("docker")
    app = make_app(tmp_path / "harbour")
    (app / "ostrel.config.toml").write_text('python_version = "3.10"\n')
    mark_installed(home, "harbour", pip_cache=True)
    return app


def test_echo_command_in_docker_mode_hides_the_token(cli, docker_app, home, sandbox, stubs,
                                                     tmp_path):
    docs = tmp_path / "docs"
    docs.mkdir()
    result = cli("start", "--echo-command", "--app-dir", docker_app, "-e", "FOO=bar",
                 "-v", f"{docs}:/usr/src/docs", "--dns", "1.1.1.1", "--max-memory", "-1")
    assert result.returncode == 0, result.stdout
    line = next(l for l in result.stdout.splitlines() if l.startswith(" docker run"))
    installs = install_folder(home, "harbour")
    assert line.startswith(" docker run --rm -it --network=host --name ostrel_container ")
    assert line.endswith(f" --dns=1.1.1.1 -w=/usr/src/app/ python:3.10-buster python -Wd -c {START_CODE}")
    for pair in (f"-v {docker_app}:/usr/src/app", f"-v {installs}/pip-cache:/usr/src/packages",
                 f"-v {installs}/signals:/usr/src/signals", f"-v {docs}:/usr/src/docs",
                 "-e FOO=bar", "-e OSTREL_TOKEN ", "-e CONNECTOR_AUTORELOAD=true",
                 f"-e OSTREL_DEV={sandbox.email}"):
        assert f" {pair}" in line, pair
    assert sandbox.token not in result.stdout


@pytest.mark.parametrize("command", [["start"], ["run", "--", "ls"], ["test"]])
def test_echo_command_in_docker_mode_runs_nothing(cli, docker_app, stubs, command):
    # A container of the same name started elsewhere must survive an echo.
    (docker_app / "tests").mkdir(exist_ok=True)
    result = cli(command[0], "--echo-command", "--app-dir", docker_app, *command[1:])
    assert result.returncode == 0, result.stdout
    assert any(l.startswith(" docker run") for l in result.stdout.splitlines()), result.stdout
    assert stubs.calls("docker") == []


def test_docker_start_hands_the_token_through_the_environment(cli, docker_app, sandbox, stubs):
    result = cli("start", "--no-autoreload", "--app-dir", docker_app)
    assert result.returncode == 0, result.stdout
    rm, run = stubs.calls("docker")
    assert rm["args"] == ["rm", "--force", "ostrel_container"]
    assert run["args"][:2] == ["run", "--memory=500m"]
    assert run["env"]["OSTREL_TOKEN"] == sandbox.token
    assert sandbox.token not in " ".join(run["args"])
    assert "CONNECTOR_AUTORELOAD=false" in run["args"]


def test_failing_app_ends_start_with_its_status(cli, docker_app, stubs):
    stubs.add("docker", exit_code=3)
    assert cli("start", "--app-dir", docker_app).returncode == 3


@pytest.mark.parametrize("volume, message", [
    ("/data:/usr/src/data:ro", "invalid volume string. Should be `src:dest`"),
    ("/does/not/exist:/usr/src/data", "Host directory/file `/does/not/exist` does not exist"),
])
def test_malformed_volume_ends_start_even_in_venv_mode(cli, configured, tmp_path, volume, message):
    app = make_app(tmp_path / "bridge")
    result = cli("start", "--app-dir", app, "-v", volume)
    assert result.returncode == 1
    assert f"Exiting because of an error: {message}" in result.stdout


def test_missing_install_is_reported(cli, configured, tmp_path):
    app = make_app(tmp_path / "bridge")
    result = cli("start", "--app-dir", app)
    assert result.returncode == 1
    lines = result.stdout.splitlines()
    assert NOT_INSTALLED in lines
    assert "No old app installation directory found." in lines
    assert lines[-1] == "Exiting because of an error: app is not (properly) installed"


def test_missing_venv_after_install_is_reported(cli, configured, home, tmp_path):
    app = make_app(tmp_path / "bridge")
    mark_installed(home, "bridge")
    result = cli("start", "--app-dir", app)
    assert result.returncode == 1
    assert result.stdout.splitlines()[-1] == (
        "Exiting because of an error: virtual environment folder was not found. The app should be "
        "installed with 'ostrel-cli install' before starting the app.")
