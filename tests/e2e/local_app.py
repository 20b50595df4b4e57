"""Installed apps for the tests of start, run, test and fix.

One app is installed for real (`ostrel-cli install` in venv mode against the sandbox's package
index) once per session; a test then gives its own fresh HOME the install folder that install
leaves behind, so each test starts from an installed app without paying for a new venv.
"""

import subprocess
import time
from pathlib import Path

import pytest

from fixtures import helpers

SDK_PIN = "12.0.0"
APP_FILES = {
    "app/__init__.py": "GREETING = 'hello'\n",
    "app/pages/__init__.py": "",
    "manifest/app.json": "{}\n",
    "requirements.txt": f"# ostrel=={SDK_PIN}\n",
    "tests/__init__.py": "",
    "tests/test_greeting.py": (
        "import unittest\n\nimport app\n\n\n"
        "class TestGreeting(unittest.TestCase):\n"
        "    def test_greeting(self):\n"
        "        self.assertEqual(app.GREETING, 'hello')\n"),
}


def venv_account(sandbox):
    return {"isolation_mode": "venv", "python_path": "/usr/bin", "ostrel_env": sandbox.host,
            "ostrel_dev": sandbox.email, "ostrel_token": sandbox.token}


def make_app(path, files=None):
    """Writes an app folder (APP_FILES, or `files`) at `path`; returns it."""
    helpers.write_files(path, APP_FILES if files is None else files)
    return Path(path)


def install_folder(home, name):
    return Path(home) / ".ostrel" / "ostrel-installs" / f"{name}-specific"


def mark_installed(home, name, pip_cache=False):
    """Gives `home` the install folder of app `name` as a successful install leaves it."""
    folder = install_folder(home, name)
    (folder / "signals").mkdir(parents=True, exist_ok=True)
    if pip_cache:
        (folder / "pip-cache").mkdir(exist_ok=True)
    (folder / ".installsuccess").touch()
    return folder


def wait_for(predicate, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


@pytest.fixture(scope="session")
def installed_venv_app(tmp_path_factory, sandbox_server, ostrel_cli):
    """An app folder named `bridge` with its venv made by the client's own install."""
    root = tmp_path_factory.mktemp("installed")
    home, tmp = root / "home", root / "tmp"
    home.mkdir()
    tmp.mkdir()
    app = make_app(root / "bridge")
    sandbox_server.reset()
    helpers.write_config(home, {"default": venv_account(sandbox_server)})
    env = helpers.client_env(sandbox_server.env, home, tmp, root / "no-stubs")
    result = subprocess.run([ostrel_cli, "install", "--app-dir", str(app)], env=env, cwd=str(app),
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    return app


@pytest.fixture
def venv_app(installed_venv_app, home, configured):
    """The installed venv app, installed in this test's HOME as well."""
    mark_installed(home, installed_venv_app.name)
    return installed_venv_app
