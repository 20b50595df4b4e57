"""Fixtures of the end-to-end tests: the real client binary against the local sandbox.

sandbox       running sandbox, reset for each test (server shared by the session); parametrize it
              indirectly with a number to simulate that many milliseconds of round trip:
              @pytest.mark.parametrize("sandbox", [50], indirect=True)
home, tmp     fresh HOME and TMPDIR folders per test
cli           cli(*args, input=None, env=None, cwd=None, timeout=60) -> CompletedProcess (text)
spawn         spawn(*args, env=None, cwd=None, codec_errors="strict") -> pexpect.spawn, same
              environment
client_env    the environment dict cli and spawn use (for running other programs alike)
write_config  write_config(home, accounts, active="default", version=1) -> path
configured    a configuration whose "default" account is the sandbox user in venv mode
docker_account  the same in docker mode (Python folder /usr/bin); returns the account's values
stubs         stubs.add(name, exit_code=0, stdout="", stderr=""), stubs.calls(name)
git_repo, read_archive, bsdtar_list, archive_contents   helpers of fixtures/helpers.py

The binary is $OSTREL_CLI (default: build-asan/ostrel-cli of this repository).

`make e2e` runs the tests in parallel (pytest-xdist, -n 4; E2E_WORKERS=0 runs them in one
process). Each worker is a session of its own, with its own sandbox server on a free port, its
own installed venv app and its own temporary folders, so tests share no port, file or state.
"""

import os
import subprocess
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
if str(REPO) not in sys.path:
    sys.path.insert(0, str(REPO))

import sandbox as sandbox_pkg  # noqa: E402
from fixtures import helpers  # noqa: E402


@pytest.fixture(scope="session")
def ostrel_cli():
    return os.environ.get("OSTREL_CLI", str(REPO / "build-asan" / "ostrel-cli"))


@pytest.fixture(scope="session")
def sandbox_server(tmp_path_factory):
    server = sandbox_pkg.Sandbox(tmp_path_factory.mktemp("sandbox-state")).start()
    yield server
    server.stop()


@pytest.fixture
def sandbox(sandbox_server, request):
    sandbox_server.reset()
    sandbox_server.set_latency(getattr(request, "param", 0))
    return sandbox_server


@pytest.fixture
def home(tmp_path):
    path = tmp_path / "home"
    path.mkdir()
    return path


@pytest.fixture
def tmp(tmp_path):
    path = tmp_path / "tmp"
    path.mkdir()
    return path


@pytest.fixture
def stubs(tmp_path):
    return helpers.Stubs(tmp_path / "stub-bin")


@pytest.fixture
def client_env(sandbox, home, tmp, stubs):
    def make(extra=None):
        return helpers.client_env(sandbox.env, home, tmp, stubs.dir, extra)
    return make


@pytest.fixture
def cli(ostrel_cli, client_env, home):
    if not os.access(ostrel_cli, os.X_OK):
        pytest.fail(f"client binary {ostrel_cli} not found: build it (make asan) or set OSTREL_CLI")

    def run(*args, input=None, env=None, cwd=None, timeout=60):
        return subprocess.run([ostrel_cli, *[str(a) for a in args]], input=input,
                              env=client_env(env), cwd=str(cwd or home), timeout=timeout,
                              capture_output=True, text=True)
    return run


@pytest.fixture
def spawn(ostrel_cli, client_env, home):
    import pexpect

    children = []

    def start(*args, env=None, cwd=None, codec_errors="strict"):
        extra = {"TERM": "xterm"}
        extra.update(env or {})
        child = pexpect.spawn(ostrel_cli, [str(a) for a in args], env=client_env(extra),
                              cwd=str(cwd or home), encoding="utf-8", timeout=60,
                              codec_errors=codec_errors, dimensions=(40, 120))
        children.append(child)
        return child

    yield start
    for child in children:
        if child.isalive():
            child.terminate(force=True)


@pytest.fixture
def write_config():
    return helpers.write_config


@pytest.fixture
def configured(sandbox, home):
    """Writes the configuration and returns the default account's values."""
    account = helpers.sandbox_account(sandbox)
    helpers.write_config(home, {"default": account})
    return account


@pytest.fixture
def docker_account(sandbox, home):
    """Writes the configuration whose "default" account is the sandbox user in docker mode and
    returns the account's values."""
    account = helpers.sandbox_account(sandbox, "docker")
    helpers.write_config(home, {"default": account})
    return account


@pytest.fixture
def git_repo():
    return helpers.git_repo


@pytest.fixture
def read_archive():
    return helpers.read_archive


@pytest.fixture
def bsdtar_list():
    return helpers.bsdtar_list


@pytest.fixture
def archive_contents():
    return helpers.archive_contents
