"""install: the SDK, the connector and the app's requirements into the app's isolated environment,
for real in venv mode (python -m venv and pip against the sandbox's package index) and through a
recording docker stub in docker mode; the install folders, the marker and the error paths."""

import subprocess

import pytest

from fixtures import helpers

INDEX = "https://system.ostrel.io/api/v1/packages/"
DONE = ("The application has successfully been installed. Use the commmand 'ostrel-cli start' "
        "to start your app.")
INVALID_MODE = ("Exiting because of an error: invalid isolation mode selected, please use the "
                "command 'ostrel-cli configure' to correctly set the isolation mode")


def make_app(path, pin="# ostrel==12.0.0", extra_requirements="", files=None):
    content = {"requirements.txt": f"{pin}\n{extra_requirements}", "app/__init__.py": ""}
    content.update(files or {})
    helpers.write_files(path, content)
    return path


def install_folder(home, name):
    return home / ".ostrel" / "ostrel-installs" / f"{name}-specific"


def account(sandbox, mode):
    return helpers.sandbox_account(sandbox, mode, "/usr/bin" if mode == "venv" else "")


def credential_variables(sandbox):
    """The platform credentials as a pipeline's environment holds them."""
    return {"OSTREL_ENV": sandbox.host, "OSTREL_DEV": sandbox.email, "OSTREL_TOKEN": sandbox.token}


def assert_no_credentials(call, sandbox):
    """A recorded install step got none of the credentials: neither set for it nor inherited
    from the client, in its environment or its arguments."""
    assert not set(credential_variables(sandbox)) & set(call["env"]), call["env"]
    for text in [*call["env"].values(), *call["args"]]:
        assert sandbox.token not in text and sandbox.email not in text, text


def system_paths(sandbox):
    return [r["path"] for r in sandbox.requests(host="system.ostrel.io")]


def test_venv_install_builds_a_fresh_environment_from_the_index(cli, configured, sandbox, tmp_path,
                                                                home):
    app = make_app(tmp_path / "bridge")
    # Left-overs of an earlier install: a stale venv, a reload signal and a docker folder.
    helpers.write_files(app, {"venv/stale.txt": "old"})
    helpers.write_files(install_folder(home, "bridge"), {"signals/reload": "", ".installsuccess": ""})

    result = cli("install", "--app-dir", app, timeout=300)

    assert result.returncode == 0, result.stdout + result.stderr
    lines = result.stdout.splitlines()
    assert "SDK version: 12.0.0 Connector version: 6.0.0" in lines
    assert lines.index("Creating app specific install dir signals") < lines.index(
        "Creating virtual environment")
    assert "Creating app specific install dir pip-cache" not in lines
    assert lines[-1] == DONE
    folder = install_folder(home, "bridge")
    assert (folder / ".installsuccess").is_file()
    assert list((folder / "signals").iterdir()) == []
    assert not (folder / "pip-cache").exists()
    assert not (app / "venv" / "stale.txt").exists()

    check = subprocess.run([str(app / "venv" / "bin" / "python"), "-c",
                            "import ostrel, connector; print(ostrel.__version__, connector.__version__)"],
                           capture_output=True, text=True, timeout=60)
    assert check.stdout == "12.0.0 6.0.0\n", check.stderr
    paths = system_paths(sandbox)
    assert "/api/v1/versions/ostrel-connector/" in paths
    assert "/api/v1/packages/ostrel/" in paths
    assert "/api/v1/packages/ostrel-connector/" in paths


def test_venv_install_failing_pip_leaves_the_app_not_installed(cli, configured, sandbox, tmp_path,
                                                               home):
    # The index has no such connector version: pip fails after the venv was made.
    app = make_app(tmp_path / "bridge")
    result = cli("install", "--app-dir", app, "--connector", "9.9.9", timeout=300)
    assert result.returncode == 1
    lines = result.stdout.splitlines()
    assert "SDK version: 12.0.0 Connector version: 9.9.9" in lines
    assert lines[-1] == "Exiting because of an error: installation of the app failed"
    assert (app / "venv" / "bin" / "python").exists()
    assert not (install_folder(home, "bridge") / ".installsuccess").exists()
    assert "/api/v1/versions/ostrel-connector/" not in system_paths(sandbox)


FAKE_PYTHON = """#!/usr/bin/python3
import os, shutil, subprocess, sys
if sys.argv[1:3] == ["-m", "venv"]:
    subprocess.run([{record!r}, *sys.argv[1:]], check=True)
    os.makedirs(os.path.join(sys.argv[3], "bin"))
    shutil.copy({pip!r}, os.path.join(sys.argv[3], "bin", "pip"))
    sys.exit(0)
os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv[1:]])
"""


def test_venv_install_steps_get_no_platform_credentials(cli, sandbox, write_config, home,
                                                        tmp_path):
    # A Python whose venv holds a recording pip, and which records its own venv creation.
    recorder = helpers.Stubs(tmp_path / "recorder")
    recorder.add("pip")
    recorder.add("venv-creation")
    python_folder = tmp_path / "python"
    python_folder.mkdir()
    (python_folder / "python3").write_text(FAKE_PYTHON.format(
        record=str(recorder.dir / "venv-creation"), pip=str(recorder.dir / "pip")))
    (python_folder / "python3").chmod(0o755)
    write_config(home, {"default": helpers.sandbox_account(sandbox, "venv", str(python_folder))})
    app = make_app(tmp_path / "bridge")

    result = cli("install", "--app-dir", app, env=credential_variables(sandbox))

    assert result.returncode == 0, result.stdout + result.stderr
    steps = recorder.calls("venv-creation") + recorder.calls("pip")
    assert [call["argv"][0] for call in steps] == ["venv-creation", "pip"]
    for call in steps:
        assert_no_credentials(call, sandbox)
    # pip keeps the rest of the app's environment.
    assert steps[1]["env"]["VIRTUAL_ENV"] == f"{app}/venv/"
    assert steps[1]["env"]["PATH"].startswith(f"{app}/venv/bin:")


@pytest.fixture
def docker_account(sandbox, home, write_config):
    write_config(home, {"default": account(sandbox, "docker")})


def test_docker_install_runs_the_two_containers(cli, docker_account, sandbox, stubs, tmp_path,
                                                home):
    stubs.add("docker", stdout="ostrel_container\n")
    app = make_app(tmp_path / "bridge", pin="# ostrel==11.14.0",
                   files={"ostrel.config.toml": "python_version = '3.9'\n"})
    result = cli("install", "--app-dir", app, "--dns", "1.1.1.1,2001:DB8:0:0::1", "--dns", "8.8.8.8",
                 "--connector", "5.2.0", env=credential_variables(sandbox))

    assert result.returncode == 0, result.stdout + result.stderr
    lines = result.stdout.splitlines()
    assert "SDK version: 11.14.0 Connector version: 5.2.0" in lines
    assert "Creating app specific install dir pip-cache" in lines
    assert "Creating app specific install dir signals" in lines
    assert lines[-1] == DONE
    folder = install_folder(home, "bridge")
    assert (folder / ".installsuccess").is_file()
    assert (folder / "pip-cache").is_dir()
    # --connector given: the system service is not asked for the latest connector.
    assert "/api/v1/versions/ostrel-connector/" not in system_paths(sandbox)

    calls = stubs.calls("docker")
    assert [c["args"] for c in calls][0] == ["rm", "--force", "ostrel_container"]
    assert len(calls) == 3
    prefix = ["run", "--memory=500m", "--rm", "-it", "--network=host", "--name", "ostrel_container"]
    volumes = {f"{app}:/usr/src/app", f"{folder}/pip-cache:/usr/src/packages",
               f"{folder}/signals:/usr/src/signals"}
    host = sandbox.host
    subdomain = "".join(c if c.isalnum() and c.isascii() else "-" for c in sandbox.email.lower())
    # The app's variables without the platform credentials: pip runs the packages' build code.
    variables = {
        "ENVIRONMENT=development", "PYTHONUNBUFFERED=0", "MPLBACKEND=Agg",
        f"API_HOST=https://api-{host}/",
        f"OSTREL_API_ENDPOINT=https://{host}/api/", f"OSTREL_SUBDOMAIN={subdomain}",
        f"OSTREL_ADDONS_URL=https://{host}/services/", "MANIFEST_PATH=/usr/src/app/manifest/",
        "RELOAD_PATH=/usr/src/signals/reload", "READY_PATH=/tmp/healthy",
        "PYTHONPATH=/usr/src/app:/usr/src/packages",
        "PATH=/usr/local/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "CONNECTOR_AUTORELOAD=false"}
    tails = [["bash", "-c", "rm -rf /usr/src/packages/*"],
             ["pip", "install", "ostrel==11.14.0", "ostrel-connector==5.2.0", "-r",
              "/usr/src/app/requirements.txt", "-t", "/usr/src/packages", "-i", INDEX,
              "--no-input", "--disable-pip-version-check"]]
    for call, tail in zip(calls[1:], tails):
        args = call["args"]
        assert args[:len(prefix)] == prefix
        rest = args[len(prefix):]
        pairs = [(rest[i], rest[i + 1]) for i in range(0, 32, 2)]
        assert {value for flag, value in pairs if flag == "-v"} == volumes
        assert [flag for flag, _ in pairs].count("-v") == 3
        assert {value for flag, value in pairs if flag == "-e"} == variables
        assert [flag for flag, _ in pairs].count("-e") == 13
        assert rest[32:] == ["--dns=1.1.1.1", "--dns=2001:db8::1", "--dns=8.8.8.8",
                             "-w=/usr/src/app/", "python:3.9-buster", *tail]
        assert_no_credentials(call, sandbox)


def test_docker_install_stops_when_a_container_fails(cli, docker_account, stubs, tmp_path, home):
    stubs.add("docker", exit_code=3)
    app = make_app(tmp_path / "bridge")
    helpers.write_files(install_folder(home, "bridge"), {".installsuccess": ""})
    result = cli("install", "--app-dir", app)
    assert result.returncode == 1
    assert result.stdout.splitlines()[-1] == "Exiting because of an error: exit status 3"
    # The left-over removal and the clearing container ran; pip never did.
    assert [c["args"][-1] for c in stubs.calls("docker")] == ["ostrel_container",
                                                              "rm -rf /usr/src/packages/*"]
    assert not (install_folder(home, "bridge") / ".installsuccess").exists()


def test_docker_install_pip_failure(cli, docker_account, stubs, tmp_path, home):
    # A docker stand-in whose pip container fails.
    stub = stubs.add("docker")
    stub.write_text(stub.read_text().replace(
        'sys.exit(spec["exit_code"])', 'sys.exit(1 if "pip" in sys.argv else 0)'))
    app = make_app(tmp_path / "bridge")
    result = cli("install", "--app-dir", app)
    assert result.returncode == 1
    assert result.stdout.splitlines()[-1] == "Exiting because of an error: installation of the app failed"
    assert not (install_folder(home, "bridge") / ".installsuccess").exists()


def test_positional_app_name_wins_with_a_warning(cli, docker_account, stubs, tmp_path):
    stubs.add("docker")
    app = make_app(tmp_path / "bridge")
    result = cli("install", "--app-dir", tmp_path / "elsewhere", "bridge", "--connector", "5.2.0",
                 cwd=tmp_path)
    assert result.returncode == 0, result.stdout
    assert result.stdout.splitlines()[0] == (
        "WARNING: providing <APPNAME> as an argument will be removed in the future. Please provide "
        "the app directory using '--app-dir bridge', or call the command from within the app "
        "folder directly and omit 'bridge' altogether.")
    assert f"{app}:/usr/src/app" in stubs.calls("docker")[1]["args"]


@pytest.mark.parametrize("mode, pin, message", [
    ("venv", "# ostrel==11.14.0", "it is not possible to use isolation mode 'venv' in combination "
                                  "with SDK version < v12.0.0"),
    ("venv", "# ostrel==12.0.0 # pinned", "version provided does not have the right format"),
    ("venv", None, "no requirements.txt file"),
    ("docker", "ostrel-connector==5.2.0", "no ostrel version found in requirements. Use "
                                          "`# ostrel==x.x.x`"),
])
def test_project_file_errors_stop_before_any_folder_is_made(cli, sandbox, write_config, home,
                                                            tmp_path, mode, pin, message):
    write_config(home, {"default": account(sandbox, mode)})
    app = tmp_path / "bridge"
    if pin is None:
        helpers.write_files(app, {"app.py": ""})
    else:
        make_app(app, pin=pin)
    result = cli("install", "--app-dir", app)
    assert result.returncode == 1
    assert result.stdout.splitlines()[-1] == f"Exiting because of an error: {message}"
    assert not (home / ".ostrel" / "ostrel-installs").exists()
    assert not (app / "venv").exists()


def test_missing_app_folder_fails_before_the_update_check(cli, configured, sandbox, tmp_path):
    result = cli("install", "--app-dir", "missing", cwd=tmp_path)
    assert result.returncode == 1
    assert result.stdout == f"Exiting because of an error: no app at `{tmp_path}/missing`\n"
    assert sandbox.requests() == []


def test_invalid_mode_fails_before_any_platform_request_or_folder(cli, sandbox, write_config,
                                                                  home, tmp_path, stubs):
    stubs.add("docker")
    write_config(home, {"default": account(sandbox, "podman")})
    app = make_app(tmp_path / "bridge")
    folder = install_folder(home, "bridge")
    helpers.write_files(folder, {".installsuccess": "", "signals/reload": ""})
    result = cli("install", "--app-dir", app, "--connector", "5.2.0")
    assert result.returncode == 1
    assert result.stdout.splitlines()[-1] == INVALID_MODE
    # Only the update check was asked; the earlier install's folders are as they were.
    assert [r["path"] for r in sandbox.requests()] == ["/api/v1/versions/ostrel-cli/"]
    assert not (folder / "pip-cache").exists()
    assert (folder / "signals" / "reload").exists()
    assert (folder / ".installsuccess").exists()
    assert stubs.calls("docker") == []


def test_unverified_credentials_stop_the_install(cli, sandbox, write_config, home, tmp_path):
    bad = dict(account(sandbox, "venv"), ostrel_token="wrong-token")
    write_config(home, {"default": bad})
    app = make_app(tmp_path / "bridge")
    result = cli("install", "--app-dir", app)
    assert result.returncode == 1
    assert result.stdout.splitlines()[-1].startswith("Exiting because of an error: ")
    assert not (home / ".ostrel" / "ostrel-installs").exists()
