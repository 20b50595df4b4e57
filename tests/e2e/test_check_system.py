"""check-system against stand-ins of curl, ping, docker and the Python interpreter."""

import json

import pytest

PROBE = "http://probe.ostrel.io/"
FILES = "https://files.ostrel.io/"
WEB = "https://www.ostrel.io"
IMAGE = "python:3.7-buster"
HEADING = "\nThe system check has been completed with the following conclusion:\n"
START = "Starting OSTREL system check...\n\n"

SCRIPTED = """#!/usr/bin/python3
import json, os, sys
rules = json.loads({rules!r})
with open({log!r}, "a") as f:
    f.write(json.dumps(sys.argv[1:]) + "\\n")
for needle, code, out in rules:
    if needle in " ".join(sys.argv[1:]):
        sys.stdout.write(out)
        sys.exit(code)
sys.exit(0)
"""


def scripted(folder, name, rules):
    """A stand-in program that answers by the first rule (needle, exit code, stdout) whose needle
    occurs in its arguments, else exits 0 silently; returns a function giving its calls."""
    log = folder / f".{name}.scripted.jsonl"
    program = folder / name
    program.write_text(SCRIPTED.format(rules=json.dumps(rules), log=str(log)))
    program.chmod(0o755)
    return lambda: [json.loads(line) for line in log.read_text().splitlines()] if log.exists() else []


def python(folder, version="3.10", arch="64bit", name="python3"):
    return scripted(folder, name, [["platform.architecture", 0, arch], ["sys.version_info", 0, version]])


def venv_report(internet=True, pypi=True, domains=True, python_causes=None):
    def line(ok, label, causes):
        if ok:
            return f"V {label}\n"
        return f"X {label}\n" + ("\nPossible causes:\n" + "".join(f"- {c}\n" for c in causes) + "\n"
                                 if causes else "")
    python_ok = python_causes is None
    ready = internet and pypi and domains and python_ok
    return (START
            + line(internet, "Operating system internet access", ["No internet connection"])
            + line(pypi, "Operating system access to PyPi", ["PyPI certificate it not whitelisted"])
            + line(domains, "Operating system access to OSTREL domains",
                   ["OSTREL certificate is not whitelisted"])
            + line(python_ok, "Python is installed correctly", python_causes or [])
            + HEADING
            + ("\nV Your system is ready" if ready else "\nX Your system is NOT ready")
            + " to use OSTREL with isolation mode 'venv'\n")


def test_venv_mode_all_checks_pass(cli, stubs):
    stubs.add("curl")
    calls = python(stubs.dir)
    result = cli("check-system")
    assert result.returncode == 0
    assert result.stdout == venv_report()
    assert [c["args"] for c in stubs.calls("curl")] == [
        ["-v", "-I", "--fail", PROBE, "--max-time", "5"],
        ["-v", "-I", "--fail", FILES, "--max-time", "5"],
        ["-v", "-I", WEB, "--max-time", "5"],
    ]
    assert [args[0] for args in calls()] == ["-c", "-c"]


UNSUPPORTED = ("The installed Python version is not supported (versions 3.7 - 3.10 are currently "
               "supported)")
NOT_64BIT = "The installed Python version should be 64-bit, please install a 64-bit version of Python"
NOT_INSTALLED = ["Python is not installed",
                 "The Python installation directory is not added in the configuration file, please "
                 "run the 'configure' command"]


@pytest.mark.parametrize("version, arch, causes", [
    ("3.7", "64bit", None),
    ("3.11", "64bit", [UNSUPPORTED]),
    ("2.7", "64bit", [UNSUPPORTED]),
    ("3", "64bit", [UNSUPPORTED]),
    ("3.9", "32bit", [NOT_64BIT]),
])
def test_venv_mode_python_verdicts(cli, stubs, version, arch, causes):
    stubs.add("curl")
    python(stubs.dir, version, arch)
    result = cli("check-system")
    assert result.returncode == 0
    assert result.stdout == venv_report(python_causes=causes)


def test_configured_python_folder_is_probed_and_a_missing_interpreter_fails(
        cli, stubs, home, tmp_path, write_config):
    stubs.add("curl")
    python(stubs.dir, "3.10")  # on PATH, but the configured folder wins
    folder = tmp_path / "py"
    folder.mkdir()
    write_config(home, {"default": {"isolation_mode": "venv", "python_path": str(folder)}})
    result = cli("check-system")
    assert result.stdout == venv_report(python_causes=NOT_INSTALLED)

    calls = python(folder, "3.8")
    assert cli("check-system").stdout == venv_report()
    assert len(calls()) == 2


def test_http_errors_fail_only_the_probes_with_fail(cli, stubs):
    # curl exits 22 for an HTTP error status only with --fail; the platform address is probed
    # without it and so passes on any answer.
    scripted(stubs.dir, "curl", [["--fail", 22, ""]])
    python(stubs.dir)
    result = cli("check-system")
    assert result.returncode == 0
    assert result.stdout == venv_report(internet=False, pypi=False)


def test_missing_curl_falls_back_to_ping(cli, stubs):
    # PATH holds the stand-ins only: there is no curl at all.
    stubs.add("ping", exit_code=1)
    python(stubs.dir)
    result = cli("check-system", env={"PATH": str(stubs.dir)})
    assert result.returncode == 0
    assert "Command 'curl' not found." not in result.stdout
    assert result.stdout == venv_report(internet=False, pypi=False, domains=False)
    assert [c["args"] for c in stubs.calls("ping")] == [
        ["probe.ostrel.io", "-c", "1"], ["files.ostrel.io", "-c", "1"], ["www.ostrel.io", "-c", "1"]]

    verbose = cli("check-system", "--verbose", env={"PATH": str(stubs.dir)})
    assert (START + "\nExecuting ` curl -v -I --fail http://probe.ostrel.io/ --max-time 5`:\n\n\n"
            "Command 'curl' not found.\n"
            "\nExecuting ` ping probe.ostrel.io -c 1`:\n\n\n"
            "X Operating system internet access\n") in verbose.stdout


def test_verbose_shows_command_lines_and_the_probes_output(cli, stubs):
    stubs.add("curl", stdout="HTTP/1.1 200 OK\n")
    python(stubs.dir)
    result = cli("check-system", "--verbose")
    assert result.returncode == 0
    assert result.stdout.startswith(
        START + "\nExecuting ` curl -v -I --fail http://probe.ostrel.io/ --max-time 5`:\n\n"
        "HTTP/1.1 200 OK\n\nV Operating system internet access\n")
    assert "\nExecuting ` curl -v -I https://www.ostrel.io --max-time 5`:\n\n" in result.stdout
    assert result.stdout.endswith("\nV Your system is ready to use OSTREL with isolation mode 'venv'\n")


DOCKER_LABELS = [
    ("Docker runs", ["Docker is not started"]),
    ("Docker using correct container",
     ["Docker is running windows containers instead of linux containers"]),
    ("Docker access to user directory", ["C drive is not shared", "Credentials are changed"]),
    ("Docker internet access", ["Container has no internet access"]),
    ("Docker access to PyPI", ["PyPI certificate it not whitelisted"]),
    ("Docker access to OSTREL domains", ["OSTREL certificate is not whitelisted"]),
]


def test_docker_mode_all_pass_with_image_present(cli, stubs, home, write_config):
    write_config(home, {"default": {"isolation_mode": "docker"}})
    stubs.add("curl")
    stubs.add("docker", stdout="noise\n")
    result = cli("check-system", "--docker")
    assert result.returncode == 0
    assert result.stdout == (START + "V Operating system internet access\n"
                             + "".join(f"V {label}\n" for label, _ in DOCKER_LABELS) + HEADING
                             + "\nV Your system is ready to use OSTREL with isolation mode 'docker'\n")
    assert [c["args"] for c in stubs.calls("docker")] == [
        ["version"],
        ["image", "inspect", IMAGE],
        ["run", IMAGE],
        ["run", "-v", f"{home}:/usr/src/user", IMAGE, "ls", "/usr/src/user"],
        ["run", IMAGE, "curl", "-v", "-I", PROBE, "--max-time", "5"],
        ["run", IMAGE, "curl", "-v", "-I", "--fail", FILES, "--max-time", "5"],
        ["run", IMAGE, "curl", "-v", "-I", WEB, "--max-time", "5"],
    ]


def test_docker_mode_shows_the_image_download_when_the_image_is_missing(cli, stubs, home,
                                                                        write_config):
    write_config(home, {"default": {"isolation_mode": "docker"}})
    stubs.add("curl")
    scripted(stubs.dir, "docker", [["image inspect", 1, "not found\n"],
                                   ["run python:3.7-buster", 0, "Pulling python:3.7-buster\n"]])
    result = cli("check-system", "--docker", env={"DOCKER_TOOLBOX_INSTALL_PATH": ""})
    assert "not found" not in result.stdout  # the inspection stays silent
    assert ("V Docker runs\n\nExecuting ` docker run python:3.7-buster`:\n\n"
            "Pulling python:3.7-buster\n\nV Docker using correct container\n") in result.stdout
    # Only the first container start is shown; the later ones stay silent.
    assert result.stdout.count("Executing") == 1
    assert result.stdout.endswith("\nV Your system is ready to use OSTREL with isolation mode 'docker'\n")


def test_docker_not_running_fails_every_docker_check(cli, stubs, home, write_config):
    write_config(home, {"default": {"isolation_mode": "docker"}})
    stubs.add("curl")
    calls = scripted(stubs.dir, "docker", [["", 1, "Cannot connect to the Docker daemon\n"]])
    result = cli("check-system", "--docker", env={"DOCKER_TOOLBOX_INSTALL_PATH": ""})
    assert result.returncode == 0
    expected = START + "V Operating system internet access\n"
    for label, causes in DOCKER_LABELS:
        expected += f"X {label}\n\nPossible causes:\n" + "".join(f"- {c}\n" for c in causes) + "\n"
    expected += HEADING + "\nX Your system is NOT ready to use OSTREL with isolation mode 'docker'\n"
    assert result.stdout == expected
    # The Docker Toolbox share is mounted when its variable is set, even empty.
    assert ["run", "-v", "//c/Users/:/usr/src/user", IMAGE, "ls", "/usr/src/user"] in calls()


WITH = ("WARNING: The CLI is configured to use 'docker' as isolation mode.\n"
        "WARNING: Use 'check-system' with '--docker' flag to perform 'docker' related checks.\n\n")
WITHOUT = ("WARNING: The CLI is configured to use 'venv' as isolation mode.\n"
           "WARNING: Use 'check-system' without '--docker' flag to perform 'venv' related checks.\n\n")


@pytest.mark.parametrize("mode, flags, warning", [
    (None, ["--docker"], WITHOUT),  # no configuration file counts as venv
    ("venv", ["--docker"], WITHOUT),
    ("docker", [], WITH),
    ("docker", ["--docker"], ""),
    ("", ["--docker"], ""),
    ("", [], ""),
])
def test_isolation_mode_warnings(cli, stubs, home, write_config, mode, flags, warning):
    if mode is not None:
        write_config(home, {"default": {"isolation_mode": mode}})
    stubs.add("curl")
    stubs.add("docker")
    python(stubs.dir)
    result = cli("check-system", *flags)
    assert result.returncode == 0
    assert result.stdout.startswith(warning + START)
    # The warnings never change which checks run.
    assert ("Docker runs" in result.stdout) == ("--docker" in flags)


def test_unreadable_configuration_is_fatal(cli, stubs, home):
    (home / ".ostrel").mkdir()
    (home / ".ostrel" / "configuration").write_text("this is [ not toml\n")
    stubs.add("curl")
    result = cli("check-system")
    assert result.returncode == 1
    assert result.stdout.startswith("Exiting because of an error: ")
    assert stubs.calls("curl") == []


def test_a_hanging_docker_is_stopped_at_the_time_limit_and_not_asked_again(cli, stubs, home,
                                                                           write_config):
    # A stuck docker daemon: `docker version` never answers. Every later docker probe would hang
    # as well, so none is started: each is reported as not run, and the check comes to its end.
    write_config(home, {"default": {"isolation_mode": "docker"}})
    stubs.add("curl")
    docker = stubs.dir / "docker"
    calls = stubs.dir / "docker.calls"
    docker.write_text(f'#!/bin/sh\necho "$*" >> {calls}\n[ "$1" = version ] && exec sleep 600\n'
                      'exit 0\n')
    docker.chmod(0o755)
    result = cli("check-system", "--docker", timeout=90)
    assert result.returncode == 0
    expected = (START + "V Operating system internet access\n"
                + "X Docker runs (timed out after 20 s)\n\nPossible causes:\n"
                + "- Docker is not started\n\n"
                + "".join(f"X {label} (not run: docker does not answer)\n"
                          for label, _ in DOCKER_LABELS[1:]) + HEADING
                + "\nX Your system is NOT ready to use OSTREL with isolation mode 'docker'\n")
    assert result.stdout == expected
    assert calls.read_text().splitlines() == ["version"]
