"""upgrade against a hostile or broken download, interrupted, and on a packaged executable: the
path of the executable always holds a client that runs."""

import os
import re
import signal
import subprocess
import time
from pathlib import Path

import pytest

from sandbox.system_service import bomb_zip
from upgrade_support import (ELF, SUCCESS, folder_names, hanging_executable, installed,  # noqa: F401
                             run, stand_in_executable, traced_upgrade, with_dpkg_info,
                             without_dev_null)

FAILED = "Exiting because of an error: "
NOT_CHANGED = "; the CLI was not changed\n"
LIBRARY = Path("/lib/x86_64-linux-gnu/libz.so.1").read_bytes()


def test_a_bomb_is_refused_before_anything_is_written(sandbox, installed, client_env, tmp_path):
    # Four entries of 256 MiB each, 1 MiB of download.
    sandbox.set_cli_download(raw=bomb_zip([(f"part{i}", b"", 256, 0o755) for i in range(4)]))
    original = installed.read_bytes()
    result, calls = traced_upgrade(installed, client_env(), tmp_path / "trace")
    assert (result.returncode, result.stdout) == (1, FAILED + "unexpected number of files\n")
    assert [line for name, _, line in calls
            if name == "openat" and "O_CREAT" in line and ".ostrel-upgrade-" in line] == []
    assert installed.read_bytes() == original and folder_names(installed) == ["ostrel-cli"]


def test_a_download_that_unpacks_beyond_the_cap_is_refused(sandbox, installed, client_env):
    # One runnable executable, padded with 300 MiB of zeros that deflate to 300 KB.
    sandbox.set_cli_download(raw=bomb_zip([("ostrel-cli", ELF, 300, 0o755)]))
    original = installed.read_bytes()
    result = run(installed, client_env(), "upgrade")
    assert (result.returncode, result.stdout) == (
        1, FAILED + "zip: the archive unpacks to more than 268435456 bytes\n")
    assert installed.read_bytes() == original and folder_names(installed) == ["ostrel-cli"]


@pytest.mark.parametrize("content, ends", [
    (LIBRARY, r"signal: segmentation fault"),                 # a shared library
    (ELF[:4096], r"signal: segmentation fault"),              # cut after its first page
    (ELF[:64], r"cannot start /\S+/ostrel-cli: exec format error"),  # the ELF header alone
    (Path("/bin/false").read_bytes(), r"exit status 1"),      # `false --help` fails
])
def test_a_download_that_does_not_run_is_not_installed(sandbox, installed, client_env, content,
                                                       ends):
    sandbox.set_cli_download([("ostrel-cli", content, 0o755)])
    original = installed.read_bytes()
    result = run(installed, client_env(), "upgrade")
    assert result.returncode == 1
    assert re.fullmatch(re.escape(FAILED + "the downloaded executable does not run (") + ends +
                        re.escape(")" + NOT_CHANGED), result.stdout), result.stdout
    assert installed.read_bytes() == original and folder_names(installed) == ["ostrel-cli"]


def test_a_download_that_hangs_is_stopped_after_ten_seconds(sandbox, installed, client_env,
                                                            hanging_executable):
    sandbox.set_cli_download([("ostrel-cli", hanging_executable, 0o755)])
    original = installed.read_bytes()
    result = run(installed, client_env(), "upgrade")
    assert (result.returncode, result.stdout) == (
        1, FAILED + "the downloaded executable does not run (timed out after 10 s)" + NOT_CHANGED)
    assert installed.read_bytes() == original and folder_names(installed) == ["ostrel-cli"]


def trial_runs(folder):
    """Processes whose executable lies in an upgrade's temporary folder in `folder`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            target = os.readlink(f"/proc/{pid}/exe")
        except OSError:
            continue
        if target.startswith(f"{folder}/.ostrel-upgrade-"):
            found.append(int(pid))
    return found


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM])
def test_a_signal_during_the_trial_run_ends_both_and_changes_nothing(sandbox, installed,
                                                                     client_env, sig,
                                                                     hanging_executable):
    sandbox.set_cli_download([("ostrel-cli", hanging_executable, 0o755)])
    original = installed.read_bytes()
    proc = subprocess.Popen(["/usr/bin/env", "--default-signal=INT,TERM", str(installed),
                             "upgrade"], env=client_env(), cwd=str(installed.parent),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 60
    while not trial_runs(installed.parent) and proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    children = trial_runs(installed.parent)
    assert children, "the trial run never started"
    try:
        proc.send_signal(sig)
        proc.communicate(timeout=60)
        assert proc.returncode == -sig
        # The trial run got the signal too: it is not left hanging.
        deadline = time.monotonic() + 30
        while trial_runs(installed.parent) and time.monotonic() < deadline:
            time.sleep(0.01)
        assert trial_runs(installed.parent) == []
    finally:
        for pid in trial_runs(installed.parent):
            os.kill(pid, signal.SIGKILL)
    assert folder_names(installed) == ["ostrel-cli"]
    assert installed.read_bytes() == original


def test_the_swap_never_leaves_the_path_without_a_client_and_reaches_the_disk(
        sandbox, installed, client_env, tmp_path):
    sandbox.set_cli_download([("ostrel-cli", ELF, 0o755)])
    original = installed.read_bytes()
    result, calls = traced_upgrade(installed, client_env(), tmp_path / "trace")
    assert (result.returncode, result.stdout) == (0, SUCCESS), result.stderr
    exe, folder = str(installed), str(installed.parent)
    previous = f"{folder}/.ostrel-cli.old"
    temporary = re.compile(re.escape(folder) + r"/\.ostrel-upgrade-[^/]+/")

    # The executable's path is never moved away or removed: its old file gets a second name
    # first, and the new file replaces it in one rename.
    assert [line for name, paths, line in calls
            if name.startswith(("rename", "unlink")) and paths[:1] == [exe]] == []
    swap = [c for c in calls if c[0].startswith(("link", "rename"))]
    kinds = [(re.sub(r"at2?$", "", name), [temporary.sub("<tmp>/", p) for p in paths if p.startswith("/")])
             for name, paths, _ in swap]
    assert kinds == [("link", [exe, "<tmp>/ostrel-cli.previous"]),
                     ("rename", ["<tmp>/ostrel-cli.previous", previous]),
                     ("rename", ["<tmp>/ostrel-cli", exe])]

    # The new file is on disk before it takes the executable's place, the folder after.
    flushed = [(i, paths[0]) for i, (name, paths, _) in enumerate(calls)
               if name in ("fsync", "fdatasync")]
    placed = calls.index(swap[-1])
    assert any(i < placed and temporary.sub("<tmp>/", path) == "<tmp>/ostrel-cli"
               for i, path in flushed), flushed
    assert any(i > placed and path.rstrip("/") == folder for i, path in flushed), flushed

    assert installed.read_bytes() == ELF
    assert (installed.parent / ".ostrel-cli.old").read_bytes() == original
    assert folder_names(installed) == [".ostrel-cli.old", "ostrel-cli"]


def test_an_executable_installed_by_a_package_is_left_to_the_package_manager(
        sandbox, installed, client_env, tmp_path):
    # dpkg names the file through a linked folder, as /bin/... names /usr/bin/... on merged systems.
    linked = tmp_path / "linked"
    linked.symlink_to(installed.parent)
    info = tmp_path / "dpkg-info"
    info.mkdir()
    (info / "other.list").write_text("/.\n/usr/bin/other\n")
    (info / "ostrel-cli:amd64.list").write_text(f"/.\n{linked}\n{linked}/ostrel-cli\n")
    sandbox.set_cli_download([("ostrel-cli", ELF, 0o755)])
    original = installed.read_bytes()

    result = with_dpkg_info(info, [installed, "upgrade"], client_env(), installed.parent)
    assert (result.returncode, result.stdout) == (1, (
        f"{FAILED}{installed} belongs to the package 'ostrel-cli': update it through your package "
        "manager instead\n")), result.stderr
    assert sandbox.requests(host="system.ostrel.io") == []
    assert installed.read_bytes() == original and folder_names(installed) == ["ostrel-cli"]

    # Another package's list does not hold it back.
    (info / "ostrel-cli:amd64.list").unlink()
    result = with_dpkg_info(info, [installed, "upgrade"], client_env(), installed.parent)
    assert (result.returncode, result.stdout) == (0, SUCCESS), result.stderr


CREDENTIALS = {"OSTREL_ENV": "dev.example.test", "OSTREL_DEV": "ann@example.test",
               "OSTREL_TOKEN": "tok-secret-123"}


def test_the_trial_run_gets_no_credentials(sandbox, installed, client_env, stand_in_executable,
                                           tmp_path):
    record = tmp_path / "trial-environment"
    sandbox.set_cli_download([("ostrel-cli", stand_in_executable, 0o755)])
    env = client_env({**CREDENTIALS, "TRIAL_RECORD": str(record), "TRIAL_MARK": "kept"})
    result = run(installed, env, "upgrade")
    assert (result.returncode, result.stdout) == (0, SUCCESS), result.stderr
    entries = [e.split("=", 1) for e in record.read_text().split("\0") if e]
    trial = dict(entries)
    assert [name for name in CREDENTIALS if name in trial] == []
    assert all(value not in record.read_text() for value in CREDENTIALS.values())
    # The rest of the client's environment is there, and HOME is the temporary folder.
    assert trial["TRIAL_MARK"] == "kept"
    assert re.fullmatch(re.escape(f"{installed.parent}/.ostrel-upgrade-") + r"\w{6}", trial["HOME"])


def process_alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def test_a_child_the_trial_forks_does_not_outlive_upgrade(sandbox, installed, client_env,
                                                          stand_in_executable, tmp_path):
    child_pid = tmp_path / "child-pid"
    sandbox.set_cli_download([("ostrel-cli", stand_in_executable, 0o755)])
    result = run(installed, client_env({"TRIAL_CHILD_PID": str(child_pid)}), "upgrade")
    pid = int(child_pid.read_text())
    try:
        assert (result.returncode, result.stdout) == (0, SUCCESS), result.stderr
        deadline = time.monotonic() + 30
        while process_alive(pid) and time.monotonic() < deadline:
            time.sleep(0.01)
        assert not process_alive(pid)
    finally:
        if process_alive(pid):
            os.kill(pid, signal.SIGKILL)


def test_an_entry_anyone_may_write_is_installed_writable_by_its_owner_only(
        sandbox, installed, client_env):
    sandbox.set_cli_download([("ostrel-cli", ELF, 0o777)])
    result = run(installed, client_env(), "upgrade", umask=0)
    assert (result.returncode, result.stdout) == (0, SUCCESS), result.stderr
    assert installed.stat().st_mode & 0o7777 == 0o755


def test_the_next_upgrade_removes_what_a_killed_one_left(sandbox, installed, client_env, tmp_path,
                                                         hanging_executable):
    sandbox.set_cli_download([("ostrel-cli", hanging_executable, 0o755)])
    proc = subprocess.Popen([str(installed), "upgrade"], env=client_env(),
                            cwd=str(installed.parent), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 60
        while not trial_runs(installed.parent) and proc.poll() is None and \
                time.monotonic() < deadline:
            time.sleep(0.01)
        assert trial_runs(installed.parent), "the trial run never started"
        proc.kill()
        proc.communicate(timeout=60)
    finally:
        for pid in trial_runs(installed.parent):
            os.kill(pid, signal.SIGKILL)
    assert len(list(installed.parent.glob(".ostrel-upgrade-*"))) == 1
    # A link with such a name is not what an upgrade makes: neither it nor what it names goes.
    elsewhere = tmp_path / "elsewhere"
    (elsewhere / "data").mkdir(parents=True)
    (installed.parent / ".ostrel-upgrade-link00").symlink_to(elsewhere)

    sandbox.set_cli_download([("ostrel-cli", ELF, 0o755)])
    result = run(installed, client_env(), "upgrade")
    assert (result.returncode, result.stdout) == (0, SUCCESS), result.stderr
    assert folder_names(installed) == [".ostrel-cli.old", ".ostrel-upgrade-link00", "ostrel-cli"]
    assert (elsewhere / "data").is_dir()


def test_a_root_without_dev_null_is_named_not_the_download(sandbox, installed, client_env):
    sandbox.set_cli_download([("ostrel-cli", ELF, 0o755)])
    original = installed.read_bytes()
    result = without_dev_null([installed, "upgrade"], client_env(), installed.parent)
    assert (result.returncode, result.stdout) == (1, (
        f"{FAILED}cannot try the downloaded executable: open /dev/null: no such file or directory "
        "(its input and output go there)" + NOT_CHANGED)), result.stderr
    assert installed.read_bytes() == original and folder_names(installed) == ["ostrel-cli"]
