"""Problems with the configuration's own paths are reported as what they are, naming the path
and the cause."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

FATAL = "Exiting because of an error: "


def test_a_folder_where_the_configuration_file_should_be(cli, home):
    path = home / ".ostrel" / "configuration"
    path.mkdir(parents=True)
    for args in (["configure", "list-accounts"], ["configure"], ["apps"], ["install"]):
        result = cli(*args, input="")
        assert result.returncode == 1, (args, result.stdout)
        assert result.stdout.splitlines()[-1] == FATAL + f"read {path}: is a directory", args
        assert "?" not in result.stdout  # configure asks nothing
    assert path.is_dir() and list(path.iterdir()) == []


def test_a_folder_where_the_app_settings_file_should_be(cli, sandbox, stubs, tmp_path):
    # It used to read as a missing file, so the app went out with the default Python version.
    (tmp_path / "requirements.txt").write_text("# ostrel==1.0.0\n")
    settings = Path(os.path.realpath(tmp_path)) / "ostrel.config.toml"
    settings.mkdir()
    stubs.add("pip")
    stubs.add("python3", stdout="3.7")
    result = cli("ci-install", cwd=tmp_path)
    assert result.returncode == 1
    assert result.stdout.endswith(FATAL + f"read {settings}: is a directory\n")
    assert stubs.calls("pip") == []


@pytest.fixture
def unsearchable_home():
    """A home whose .ostrel folder cannot be searched by the user running the client, and the
    prefix that runs a program as that user (root searches every folder, so as root the client
    runs as nobody)."""
    root = Path(tempfile.mkdtemp(prefix="ostrel-unsearchable-"))
    home = root / "home"
    folder = home / ".ostrel"
    folder.mkdir(parents=True)
    (folder / "configuration").write_text("[default]\n")
    (folder / "credentials").write_text("[default]\nostrel_token = \"t\"\n")
    prefix = []
    if os.geteuid() == 0:
        root.chmod(0o755)
        for path in (home, folder, folder / "configuration", folder / "credentials"):
            os.chown(path, 65534, 65534)
        prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    folder.chmod(0o600)
    yield home, prefix
    folder.chmod(0o700)
    shutil.rmtree(root)


def test_an_unsearchable_configuration_folder(ostrel_cli, unsearchable_home):
    home, prefix = unsearchable_home
    env = {"PATH": "/usr/bin:/bin", "HOME": str(home), "LANG": "C.UTF-8"}
    for args in (["--help"], ["configure", "list-accounts"]):
        result = subprocess.run([*prefix, ostrel_cli, *args], env=env, cwd="/", capture_output=True,
                                text=True, timeout=60)
        assert result.returncode == 1, result.stdout + result.stderr
        assert "INFO:" not in result.stdout
        assert result.stdout.splitlines() == [
            FATAL + f"unable to access '{home}/.ostrel/credentials': permission denied"]
