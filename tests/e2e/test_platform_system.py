"""version, the update check as commands print it, and upgrade run on a copy of the client
(upgrade against hostile downloads: test_upgrade_safety.py)."""

import os
import signal
import subprocess
import time

import pytest

import upgrade_support
from sandbox.system_service import bomb_zip
from upgrade_support import ELF, hanging_executable, installed  # noqa: F401

FAILED = "Checking for CLI updates failed: {}.\n"


def test_version_of_an_unreleased_build_still_asks_the_system_service(sandbox, cli):
    result = cli("version")
    assert (result.returncode, result.stdout) == (
        0, FAILED.format("could not determine the current CLI version") + "Version: unreleased\n")
    assert [r["path"] for r in sandbox.requests(host="system.ostrel.io")] == \
        ["/api/v1/versions/ostrel-cli/"]


@pytest.mark.parametrize("arrange, printed, attempts", [
    (lambda s: s.inject("GET", "/versions/ostrel-cli/", status=404),
     "could not determine the latest CLI version", 1),
    (lambda s: s.inject("GET", "/versions/ostrel-cli/", body='{"latest_stable": '),
     "could not cast response to json", 1),
    (lambda s: s.inject("GET", "/versions/ostrel-cli/", body={"latest_stable": 14}),
     "could not cast response to json", 1),
    (lambda s: s.set_latest("ostrel-cli", "v1.2"),
     "could not determine if this is the latest CLI version", 1),
    (lambda s: s.set_latest("ostrel-cli", None),
     "could not determine if this is the latest CLI version", 1),
    (lambda s: s.inject("GET", "/versions/ostrel-cli/", status=503),
     "could not determine the current CLI version", 2),
])
def test_update_check_failures_are_printed_and_the_command_goes_on(sandbox, cli, arrange, printed,
                                                                   attempts):
    arrange(sandbox)
    result = cli("version")
    assert (result.returncode, result.stdout) == (0, FAILED.format(printed) + "Version: unreleased\n")
    assert len(sandbox.requests(path="/api/v1/versions/ostrel-cli/")) == attempts


def run(exe, client_env, *args):
    return upgrade_support.run(exe, client_env(), *args)


def test_upgrade_installs_the_download_and_keeps_the_previous_client(sandbox, installed, client_env):
    original = installed.read_bytes()
    sandbox.set_cli_download([("ostrel-cli", ELF, 0o750)])
    result = run(installed, client_env, "upgrade")
    assert (result.returncode, result.stdout) == (0, "Successfully upgraded CLI to latest version.\n")
    assert installed.read_bytes() == ELF
    assert installed.stat().st_mode & 0o777 == 0o750 & ~current_umask()
    previous = installed.parent / ".ostrel-cli.old"
    assert previous.read_bytes() == original
    assert sorted(p.name for p in installed.parent.iterdir()) == [".ostrel-cli.old", "ostrel-cli"]
    # No update check: the only request is the download.
    assert [(r["path"], r["query"]) for r in sandbox.requests(host="system.ostrel.io")] == \
        [("/api/v1/get-cli/", {"platform": "linux"})]
    assert subprocess.run([str(installed)]).returncode == 0  # the new build runs


def test_upgrade_through_a_symbolic_link_replaces_the_target(sandbox, installed, client_env, tmp_path):
    link = tmp_path / "ostrel-link"
    link.symlink_to(installed)
    sandbox.set_cli_download([("ostrel-cli", ELF, 0o755)])
    assert run(link, client_env, "upgrade").returncode == 0
    assert link.is_symlink() and installed.read_bytes() == ELF
    assert (installed.parent / ".ostrel-cli.old").exists()


@pytest.mark.parametrize("download, message", [
    (dict(entries=[("bin/", b"", 0o755), ("bin/ostrel-cli", ELF, 0o755)]),
     "unexpected number of files"),
    (dict(entries=[("ostrel-cli", b'#!/bin/sh\necho "not a build"\n', 0o755)]),
     "the downloaded file is not an ELF x86-64 executable; the CLI was not changed"),
    (dict(entries=[("ostrel-cli", ELF, 0o644)]),
     "the downloaded file is not an ELF x86-64 executable; the CLI was not changed"),
    (dict(raw=b"this is not a zip archive"), "zip: Not a zip archive"),
])
def test_refused_downloads_leave_the_client_untouched(sandbox, installed, client_env, download,
                                                      message):
    original = installed.read_bytes()
    sandbox.set_cli_download(**download)
    result = run(installed, client_env, "upgrade")
    assert (result.returncode, result.stdout) == (1, f"Exiting because of an error: {message}\n")
    assert installed.read_bytes() == original
    assert [p.name for p in installed.parent.iterdir()] == ["ostrel-cli"]


def test_upgrade_refuses_entries_outside_the_temporary_folder(sandbox, installed, client_env):
    original = installed.read_bytes()
    sandbox.set_cli_download([("../evil", ELF, 0o755)])
    result = run(installed, client_env, "upgrade")
    assert result.returncode == 1
    assert result.stdout == \
        f"Exiting because of an error: {installed.parent / 'evil'}: illegal file path\n"
    assert not (installed.parent / "evil").exists()
    assert installed.read_bytes() == original
    assert [p.name for p in installed.parent.iterdir()] == ["ostrel-cli"]


def test_upgrade_reports_a_failed_download(sandbox, installed, client_env):
    sandbox.inject("GET", "/api/v1/get-cli/", status=404)
    result = run(installed, client_env, "upgrade")
    assert (result.returncode, result.stdout) == (1, "Exiting because of an error: request returned 404\n")


def test_upgrade_without_write_permission_changes_nothing(sandbox, installed, client_env):
    if os.geteuid() == 0:
        pytest.skip("root may write into any folder")
    sandbox.set_cli_download([("ostrel-cli", ELF, 0o755)])
    installed.parent.chmod(0o555)
    try:
        result = run(installed, client_env, "upgrade")
    finally:
        installed.parent.chmod(0o755)
    assert result.returncode == 1
    assert installed.read_bytes() != ELF


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM])
def test_interrupted_upgrade_leaves_no_temporary_folder(sandbox, installed, client_env, sig,
                                                        hanging_executable):
    original = installed.read_bytes()
    # Extraction takes a while (200 MiB), and the trial run of what it extracted never ends: a
    # signal that comes at either moment has the same outcome.
    sandbox.set_cli_download(raw=bomb_zip([("ostrel-cli", hanging_executable, 200, 0o755)]))
    # The signal's default action, whatever the test run inherited (a script's background job
    # starts with SIGINT ignored).
    proc = subprocess.Popen(["/usr/bin/env", "--default-signal=INT,TERM", str(installed), "upgrade"],
                            env=client_env(), cwd=str(installed.parent),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def extracting():
        try:
            return [p for p in installed.parent.glob(".ostrel-upgrade-*") if any(p.iterdir())]
        except OSError:  # removed while looking
            return []

    deadline = time.monotonic() + 60
    while not extracting() and proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    assert extracting(), "the extraction never started"
    proc.send_signal(sig)
    proc.communicate(timeout=60)
    assert proc.returncode == -sig
    assert sorted(p.name for p in installed.parent.iterdir()) == ["ostrel-cli"]
    assert installed.read_bytes() == original
