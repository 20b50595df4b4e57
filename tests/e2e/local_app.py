"""Installed apps for the tests of start, run, test and fix.

One app gets a real virtual environment with the sandbox's SDK and connector (the same venv and
pip steps as install, against the sandbox's package index) once per session; a test then gives its
own fresh HOME the install folder a successful install leaves behind, so each test starts from an
installed app without paying for a new venv.
"""

import subprocess
import time
from pathlib import Path

import pytest

from fixtures import helpers

SDK_PIN = "12.0.0"
CONNECTOR = "5.2.0"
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
    return helpers.sandbox_account(sandbox)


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
def installed_venv_app(tmp_path_factory, sandbox_server):
    """An app folder named `bridge` with a venv holding the sandbox's SDK and connector."""
    root = tmp_path_factory.mktemp("installed")
    app = make_app(root / "bridge")
    sandbox_server.reset()
    env = helpers.client_env(sandbox_server.env, root, root, root / "no-stubs")
    steps = [["/usr/bin/python3", "-m", "venv", str(app / "venv")],
             [str(app / "venv" / "bin" / "pip"), "install", f"ostrel=={SDK_PIN}",
              f"ostrel-connector=={CONNECTOR}", "-r", str(app / "requirements.txt"),
              "-i", sandbox_server.index_url, "--no-input", "--disable-pip-version-check"]]
    for step in steps:
        result = subprocess.run(step, env=env, cwd=str(root), capture_output=True, text=True,
                                timeout=300)
        assert result.returncode == 0, result.stdout + result.stderr
    return app


@pytest.fixture
def venv_app(installed_venv_app, home, configured):
    """The installed venv app, installed in this test's HOME as well."""
    mark_installed(home, installed_venv_app.name)
    return installed_venv_app
