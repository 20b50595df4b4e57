"""ci-install and ci-test: pip and python3 from PATH, run in the working directory."""

import subprocess
import sys

import pytest

INDEX = "https://system.ostrel.io/api/v1/packages/"
UPDATE_FAILED = "Checking for CLI updates failed: "


def pip_args(sdk, connector):
    return ["install", "--no-cache", f"ostrel=={sdk}", f"ostrel-connector=={connector}", "-r",
            "requirements.txt", "-i", INDEX, "--no-input", "--disable-pip-version-check"]


@pytest.fixture
def app(tmp_path):
    path = tmp_path / "app"
    path.mkdir()
    (path / "requirements.txt").write_text("# ostrel==13.4.0\nrequests\n")
    return path


def after_update_check(stdout):
    """The client's output without the update check's advice or failure line."""
    lines = stdout.splitlines(keepends=True)
    return "".join(l for l in lines if not l.startswith((UPDATE_FAILED, "A newer version")))


def test_ci_install_runs_pip_with_the_pin_and_the_latest_connector(cli, sandbox, stubs, app):
    sandbox.set_latest("ostrel-connector", "5.12.1")
    stubs.add("pip", stdout="pip says hi\n")
    stubs.add("python3", stdout="3.7")
    result = cli("ci-install", cwd=app)
    assert result.returncode == 0
    assert after_update_check(result.stdout) == \
        "SDK version: 13.4.0 Connector version: 5.12.1\npip says hi\n"
    [call] = stubs.calls("pip")
    assert call["args"] == pip_args("13.4.0", "5.12.1")
    assert call["cwd"] == str(app)
    # The update check runs after the local files were read, before the connector is asked.
    paths = [r["path"] for r in sandbox.requests(host="system.ostrel.io")]
    assert paths == ["/api/v1/versions/ostrel-cli/", "/api/v1/versions/ostrel-connector/"]


def test_pip_runs_without_the_pipelines_platform_credentials_which_the_tests_keep(cli, sandbox,
                                                                                   stubs, app):
    credentials = {"OSTREL_ENV": sandbox.host, "OSTREL_DEV": sandbox.email,
                   "OSTREL_TOKEN": sandbox.token}
    stubs.add("pip")
    stubs.add("python3", stdout="3.7")
    (app / "tests").mkdir()
    assert cli("ci-install", cwd=app, env=credentials).returncode == 0
    [pip] = stubs.calls("pip")
    assert not set(credentials) & set(pip["env"])
    assert cli("ci-test", cwd=app, env=credentials).returncode == 0
    tests = stubs.calls("python3")[-1]
    assert tests["args"][:2] == ["-m", "unittest"]
    assert {name: tests["env"].get(name) for name in credentials} == credentials


def test_ci_install_passes_the_pin_verbatim_and_fails_with_pip(cli, sandbox, stubs, app):
    (app / "requirements.txt").write_text("# ostrel==13.4.0  # pinned\n")
    sandbox.set_latest("ostrel-connector", "5.12.1")
    stubs.add("pip", exit_code=1, stdout="ERROR: Invalid requirement\n")
    stubs.add("python3", stdout="3.7")
    result = cli("ci-install", cwd=app)
    assert result.returncode == 1
    # Nothing of the client's own follows the child's output.
    assert after_update_check(result.stdout) == \
        "SDK version: 13.4.0  # pinned Connector version: 5.12.1\nERROR: Invalid requirement\n"
    assert stubs.calls("pip")[0]["args"][2] == "ostrel==13.4.0  # pinned"


@pytest.mark.parametrize("files, error", [
    ({}, "no requirements.txt file"),
    ({"requirements.txt": "ostrel>=13\nostrel-connector==5.2.0\n"},
     "no ostrel version found in requirements. Use `# ostrel==x.x.x`"),
    ({"requirements.txt": "# ostrel==1.0.0\n", "ostrel.config.toml": "python_version = '3.11'\n"},
     "Configured Python version should be one of: '3.7', '3.8', '3.9', '3.10'"),
])
def test_ci_install_local_errors_stop_before_the_system_service(cli, sandbox, stubs, tmp_path,
                                                                files, error):
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    stubs.add("pip")
    stubs.add("python3", stdout="3.7")
    result = cli("ci-install", cwd=tmp_path)
    assert result.returncode == 1
    assert result.stdout.endswith(f"Exiting because of an error: {error}\n")
    assert stubs.calls("pip") == []
    assert sandbox.requests(host="system.ostrel.io") == []


def test_ci_install_warns_on_python_mismatch_and_system_service_failure(cli, sandbox, stubs, app):
    (app / "ostrel.config.toml").write_text("python_version = '3.10'\n")
    stubs.add("pip")
    stubs.add("python3", stdout="3.9")
    sandbox.inject("GET", r"^/api/v1/versions/", status=404, count=-1)
    result = cli("ci-install", cwd=app)
    assert result.returncode == 1
    assert result.stdout == (
        "WARNING: you are developing with Python 3.9, while the published app runs on Python "
        "3.10. The Python version of the published app can be specified by setting "
        "'python_version' in the ostrel.config.toml file\n"
        "Checking for CLI updates failed: could not determine the latest CLI version.\n"
        "Exiting because of an error: could not get latest connector version\n")
    assert stubs.calls("python3")[0]["args"][0] == "-c"
    assert stubs.calls("pip") == []


def test_ci_install_without_pip_says_why(cli, sandbox, stubs, app):
    # PATH holds the stand-ins only: no pip, no python3 (whose failed probe is only reported).
    sandbox.set_latest("ostrel-connector", "5.12.1")
    result = cli("ci-install", cwd=app, env={"PATH": str(stubs.dir)})
    assert result.returncode == 1
    assert after_update_check(result.stdout) == (
        "could not determine python version\n"
        "SDK version: 13.4.0 Connector version: 5.12.1\n"
        'Exiting because of an error: exec: "pip": executable file not found in $PATH\n')


def test_ci_test_without_python3_says_why(cli, stubs, app):
    (app / "tests").mkdir()
    result = cli("ci-test", cwd=app, env={"PATH": str(stubs.dir)})
    assert result.returncode == 1
    assert result.stdout.endswith(
        'Exiting because of an error: exec: "python3": executable file not found in $PATH\n')


@pytest.mark.parametrize("exit_code", [0, 1])
def test_ci_test_runs_unittest_discover_and_reports_its_status(cli, stubs, app, exit_code):
    (app / "tests").mkdir()
    stubs.add("python3", exit_code=exit_code, stdout="3.7")
    result = cli("ci-test", cwd=app)
    assert result.returncode == exit_code
    # The version probe first, then the test run; nothing of the client's own after it.
    calls = stubs.calls("python3")
    assert [c["args"] for c in calls][1] == ["-m", "unittest", "discover", "-s", "tests"]
    assert calls[1]["cwd"] == str(app)
    assert not result.stdout.endswith("\n\n")
    assert "Exiting because of an error" not in result.stdout


def test_ci_test_without_tests_folder(cli, stubs, app):
    stubs.add("python3", stdout="3.7")
    result = cli("ci-test", cwd=app)
    assert result.returncode == 1
    assert result.stdout.endswith("Exiting because of an error: no tests folder found\n")
    assert [c["args"][0] for c in stubs.calls("python3")] == ["-c"]


def test_ci_test_with_a_file_named_tests_runs_the_tests(cli, stubs, app):
    (app / "tests").write_text("not a folder\n")
    result = cli("ci-test", cwd=app)  # the real python3: discovery fails on a file
    assert result.returncode == 1
    assert "no tests folder found" not in result.stdout


def test_demo_app_installs_and_its_tests_pass(cli, sandbox, client_env, tmp_path):
    """create-app --demo, then ci-install with a real pip into a virtual environment against the
    sandbox's package index, then ci-test: the demo's own unit tests pass."""
    sandbox.set_latest("ostrel", "14.1.0")
    sandbox.set_latest("ostrel-connector", "5.12.1")
    assert cli("create-app", "demo-app", "--demo", cwd=tmp_path).returncode == 0
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", str(venv)], check=True)
    path = f"{venv}/bin:{client_env()['PATH']}"
    app = tmp_path / "demo-app"
    install = cli("ci-install", cwd=app, env={"PATH": path}, timeout=300)
    assert install.returncode == 0, install.stdout + install.stderr
    assert "SDK version: 14.1.0 Connector version: 5.12.1\n" in install.stdout
    result = cli("ci-test", cwd=app, env={"PATH": path})
    assert result.returncode == 0, result.stdout + result.stderr
    assert "Ran 2 tests" in result.stderr and "OK" in result.stderr


def test_demo_app_installs_with_install_and_its_tests_pass(cli, sandbox, configured, tmp_path):
    """The same through the developer's commands: install into the app's virtual environment,
    then test."""
    sandbox.set_latest("ostrel", "14.1.0")
    sandbox.set_latest("ostrel-connector", "5.12.1")
    assert cli("create-app", "demo-app", "--demo", cwd=tmp_path).returncode == 0
    app = tmp_path / "demo-app"
    install = cli("install", cwd=app, timeout=300)
    assert install.returncode == 0, install.stdout + install.stderr
    result = cli("test", cwd=app)
    assert "Ran 2 tests" in result.stderr and "\nOK\n" in result.stderr, result.stdout + result.stderr
