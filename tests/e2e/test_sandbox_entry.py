"""The sandbox as the README starts it by hand: scripts/sandbox (or make sandbox) from any folder,
its environment loaded from --env-file."""

import os
import signal
import subprocess
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]


def test_the_sandbox_starts_from_any_folder_and_its_env_file_points_the_client_at_it(
        ostrel_cli, tmp_path):
    env_file = tmp_path / "sbx.env"
    env_file.write_text("export STALE=1\n")  # left by an earlier run: must not pass for ready
    home = tmp_path / "home"
    home.mkdir()
    sandbox = subprocess.Popen([str(REPO / "scripts" / "sandbox"), "--port", "0", "--state",
                                str(tmp_path / "state"), "--env-file", str(env_file), "--app",
                                "my-app"], cwd=str(tmp_path), stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True,
                               env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})
    try:
        deadline = time.monotonic() + 120
        while not (env_file.exists() and "STALE" not in env_file.read_text()):
            assert sandbox.poll() is None, sandbox.stdout.read()
            assert time.monotonic() < deadline, "the sandbox never wrote its environment"
            time.sleep(0.05)
        # What the README tells a user to type, in a clean shell.
        script = (f'. "{env_file}" && export OSTREL_ENV="$OSTREL_SANDBOX_HOST" '
                  'OSTREL_DEV="$OSTREL_SANDBOX_EMAIL" OSTREL_TOKEN="$OSTREL_SANDBOX_TOKEN" && '
                  f'"{ostrel_cli}" apps')
        result = subprocess.run(["/bin/bash", "-c", script], cwd=str(tmp_path), timeout=120,
                                env={"PATH": "/usr/bin:/bin", "HOME": str(home),
                                     "LANG": "C.UTF-8"}, capture_output=True, text=True)
        assert result.returncode == 0, result.stdout + result.stderr
        assert any(line.split(" | ")[0].strip() == "my-app"
                   for line in result.stdout.splitlines()), result.stdout
    finally:
        sandbox.send_signal(signal.SIGTERM)
        output, _ = sandbox.communicate(timeout=60)
    assert sandbox.returncode == 0, output
    assert "sandbox ready on 127.0.0.1:" in output


def test_make_sandbox_passes_its_arguments_on(tmp_path):
    result = subprocess.run(["make", "-s", "-C", str(REPO), "sandbox", "SANDBOX_ARGS=--help"],
                            cwd=str(tmp_path), capture_output=True, text=True, timeout=60,
                            env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
    assert result.returncode == 0, result.stderr
    assert "--env-file" in result.stdout


def test_the_sandbox_removes_its_own_state_folder_and_says_why_it_cannot_start(tmp_path):
    temp = tmp_path / "tmp"
    temp.mkdir()
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "TMPDIR": str(temp)}
    sandbox = subprocess.Popen([str(REPO / "scripts" / "sandbox"), "--port", "0"],
                               cwd=str(tmp_path), stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, env=env)
    try:
        port = None
        for line in sandbox.stdout:
            if line.startswith("sandbox ready on 127.0.0.1:"):
                port = int(line.rsplit(":", 1)[1])
                break
        assert port is not None, "the sandbox never became ready"
        assert [p.name.startswith("ostrel-sandbox-") for p in temp.iterdir()] == [True]
        # A second sandbox on the same port cannot start: it says so and leaves nothing behind.
        taken = subprocess.run([str(REPO / "scripts" / "sandbox"), "--port", str(port)],
                               cwd=str(tmp_path), capture_output=True, text=True, env=env,
                               timeout=120)
        assert taken.returncode == 1
        assert taken.stderr.startswith("scripts/sandbox: cannot start: "), taken.stderr
        assert len(list(temp.iterdir())) == 1
    finally:
        sandbox.send_signal(signal.SIGTERM)
        sandbox.communicate(timeout=60)
    assert sandbox.returncode == 0
    assert list(temp.iterdir()) == []
