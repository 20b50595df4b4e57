"""The package index through pip in a real virtual environment, and the stub packages it serves:
the SDK's names, its code modifier and the connector's ready/reload behaviour."""

import os
import subprocess
import sys
import time

import pytest

from sandbox_client import request


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    path = tmp_path_factory.mktemp("index-venv") / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", str(path)], check=True, timeout=300)
    return path


def pip_install(sandbox, venv, *requirements):
    env = {"PATH": f"{venv}/bin:/usr/bin:/bin", "HOME": str(venv.parent), **sandbox.env}
    return subprocess.run([str(venv / "bin" / "pip"), "install", *requirements, "-i",
                           sandbox.index_url, "--no-input", "--disable-pip-version-check"],
                          env=env, capture_output=True, text=True, timeout=300)


def python(venv, code, env=None, cwd=None):
    return subprocess.run([str(venv / "bin" / "python"), "-c", code], env=env, cwd=cwd,
                          capture_output=True, text=True, timeout=60)


def test_pip_installs_the_sdk_and_connector_through_the_proxy(sandbox, venv):
    result = pip_install(sandbox, venv, "ostrel==14.1.0", "ostrel-connector==6.0.0")
    assert result.returncode == 0, result.stdout + result.stderr
    hosts = {r["host"] for r in sandbox.requests()}
    assert hosts == {"system.ostrel.io", "files.ostrel.io"}
    assert {r["path"] for r in sandbox.requests(host="system.ostrel.io")} == {
        "/api/v1/packages/ostrel/", "/api/v1/packages/ostrel-connector/"}
    check = python(venv, "import ostrel, connector; print(ostrel.__version__, connector.__version__)")
    assert check.stdout == "14.1.0 6.0.0\n"


def test_the_sdk_offers_the_names_app_code_imports(sandbox, venv, tmp_path):
    pip_install(sandbox, venv, "ostrel==14.1.0")
    (tmp_path / "app.py").write_text(
        "from ostrel.core import OstrelController\n"
        "from ostrel.parametrization import OstrelParametrization, Text, NumberField, Step\n"
        "from ostrel.views import ImageView, DataGroup\n"
        "from ostrel.errors import UserError\n"
        "from ostrel import InitialEntity, Color\n"
        "class Parametrization(OstrelParametrization):\n"
        "    step = Step('Design', views=['view'])\n"
        "    step.height = NumberField('Height', min=1, max=10)\n"
        "class Controller(OstrelController):\n"
        "    label = 'My Entity Type'\n"
        "    parametrization = Parametrization\n"
        "    @ImageView('View', duration_guess=1)\n"
        "    def view(self):\n"
        "        return 'drawn'\n"
        "def check(v):\n"
        "    if v > 1:\n"
        "        raise UserError('too big')\n"
        "    return Color(255 - int(v * 255), 20, int(v * 255))\n"
        "initial_entities = [InitialEntity('Controller', name='Demo', params='e.json')]\n")
    code = ("import app\nfrom ostrel.geometry import Color\n"
            "assert app.check(0.5) == Color(128, 20, 127)\n"
            "assert app.Controller().view() == 'drawn'\n"
            "try:\n    app.check(2)\nexcept Exception as e:\n    print(type(e).__name__, e)\n")
    result = python(venv, code, cwd=tmp_path)
    assert (result.returncode, result.stdout) == (0, "UserError too big\n"), result.stderr


@pytest.mark.parametrize("args, expected", [
    ([], ["upgrades: none", "keep original: no", "apply: no"]),
    (["--upgrade", "42", "--upgrade", "43", "--keep-original", "--apply"],
     ["upgrades: 42, 43", "keep original: yes", "apply: yes"]),
])
def test_the_code_modifier_reports_what_it_was_asked(sandbox, venv, args, expected):
    pip_install(sandbox, venv, "ostrel==14.1.0")
    result = subprocess.run([str(venv / "bin" / "python"), "-m", "ostrel._codemod", "/a/app",
                             "/a/manifest", "/a/requirements.txt", *args],
                            capture_output=True, text=True, timeout=60)
    lines = result.stdout.splitlines()
    assert lines[0] == "codemod: paths: /a/app /a/manifest /a/requirements.txt"
    assert lines[1:4] == ["codemod: " + e for e in expected]


def test_sdk_versions_before_11_14_come_without_the_code_modifier(sandbox, venv):
    assert pip_install(sandbox, venv, "ostrel==11.0.0").returncode == 0
    site = python(venv, "import ostrel, os; print(os.path.dirname(ostrel.__file__))").stdout.strip()
    assert not os.path.exists(os.path.join(site, "_codemod"))
    assert pip_install(sandbox, venv, "ostrel==11.14.0").returncode == 0
    assert os.path.isdir(os.path.join(site, "_codemod"))


def test_a_version_announced_as_latest_is_served_too(sandbox, venv):
    sandbox.set_latest("ostrel", "15.0.0")
    page = request(sandbox, "GET", sandbox.index_url + "ostrel/").body.decode()
    assert "ostrel-15.0.0-py3-none-any.whl" in page
    assert pip_install(sandbox, venv, "ostrel==15.0.0").returncode == 0
    assert pip_install(sandbox, venv, "ostrel==99.0.0").returncode != 0


def wait_for(stream_lines, text, deadline):
    while time.monotonic() < deadline:
        line = stream_lines.readline()
        if not line:
            break
        if text in line:
            return line.strip()
    raise AssertionError(f"no line with {text!r}")


@pytest.mark.parametrize("autoreload", ["true", "false"])
def test_the_connector_announces_readiness_and_reloads_on_the_signal_file(
        sandbox, venv, tmp_path, autoreload):
    pip_install(sandbox, venv, "ostrel-connector==6.0.0")
    app_dir, signals = tmp_path / "app", tmp_path / "signals"
    app_dir.mkdir()
    signals.mkdir()
    (app_dir / "app.py").write_text("print('app module loaded', flush=True)\n")
    env = {"PATH": "/usr/bin:/bin", "PYTHONPATH": str(app_dir), "READY_PATH": str(tmp_path / "healthy"),
           "RELOAD_PATH": str(signals / "reload"), "CONNECTOR_AUTORELOAD": autoreload,
           "SANDBOX_CONNECTOR_MAX_RELOADS": "2", "SANDBOX_CONNECTOR_EXIT_AFTER": "120"}
    child = subprocess.Popen([str(venv / "bin" / "python"), "-Wd", "-c",
                              "import connector; connector.start()"], env=env,
                             stdout=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 120
        assert wait_for(child.stdout, "app is ready", deadline) == "connector: app is ready"
        assert (tmp_path / "healthy").read_text() == "ready\n"
        if autoreload == "false":
            assert wait_for(child.stdout, "autoreload", deadline) == "connector: autoreload is off"
            return
        (signals / "reload").write_text("1")
        assert wait_for(child.stdout, "reloaded", deadline) == "connector: app reloaded (1)"
        (signals / "reload").write_text("22")
        assert wait_for(child.stdout, "reloaded", deadline) == "connector: app reloaded (2)"
        assert child.wait(timeout=120) == 0
    finally:
        child.kill()
        child.wait()
