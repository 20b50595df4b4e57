"""fix: the SDK's code modifier in the app's environment."""

import pytest

from fixtures.helpers import sandbox_account
from local_app import (install_folder, installed_venv_app, make_app, mark_installed,  # noqa: F401
                       venv_app)

UNAVAILABLE = ("Exiting because of an error: code modification is not available. Are you using at "
               "least SDK 11.14.0?")


def test_fix_runs_the_code_modifier_with_the_app_paths_and_options(cli, venv_app):
    result = cli("fix", "--app-dir", venv_app, "-u", "42,43", "-k", "--apply")
    assert result.returncode == 0, result.stdout
    lines = result.stdout.splitlines()
    assert (f"codemod: paths: {venv_app}/app {venv_app}/manifest {venv_app}/requirements.txt"
            in lines)
    assert "codemod: upgrades: 42, 43" in lines
    assert "codemod: keep original: yes" in lines
    assert "codemod: apply: yes" in lines


def test_fix_without_flags_passes_only_the_paths(cli, venv_app):
    result = cli("fix", "--app-dir", venv_app)
    lines = result.stdout.splitlines()
    assert "codemod: upgrades: none" in lines
    assert "codemod: apply: no" in lines


@pytest.fixture
def docker_home(home, sandbox, write_config, stubs):
    write_config(home, {"default": sandbox_account(sandbox, "docker")})
    stubs.add("docker")
    return home


def test_fix_in_docker_mode(cli, docker_home, stubs, tmp_path):
    app = make_app(tmp_path / "harbour")
    installs = mark_installed(docker_home, "harbour", pip_cache=True)
    (installs / "pip-cache" / "ostrel" / "_codemod").mkdir(parents=True)
    result = cli("fix", "--app-dir", app, "--upgrade", "7", "-u", "8", "-a")
    assert result.returncode == 0, result.stdout
    rm, run = stubs.calls("docker")
    assert rm["args"] == ["rm", "--force", "ostrel_container"]
    assert run["args"][-11:] == ["-w=/usr/src/app/", "python:3.7-buster", "python", "-m",
                                 "ostrel._codemod", "/usr/src/app", "--upgrade", "7", "--upgrade",
                                 "8", "--apply"]
    assert not any(a.startswith("--dns") for a in run["args"])


def test_fix_with_an_old_sdk_is_refused(cli, docker_home, tmp_path):
    app = make_app(tmp_path / "harbour")
    mark_installed(docker_home, "harbour", pip_cache=True)
    result = cli("fix", "--app-dir", app)
    assert result.returncode == 1
    assert result.stdout.splitlines()[-1] == UNAVAILABLE


def test_fix_of_an_app_never_installed(cli, configured, tmp_path):
    app = make_app(tmp_path / "bridge")
    result = cli("fix", "--app-dir", app)
    assert result.returncode == 1
    assert result.stdout.splitlines()[-1] == (
        "Exiting because of an error: app is not (properly) installed")
