"""The reload watcher of start under stress, with real files and a real inotify: saves between
watch cycles, removed and restored code, a link planted where the reload file goes, and the
limits of inotify. The app runs in docker mode behind a stand-in `docker` that waits until it is
stopped, so the client sits beside it with its watcher as it does beside a real app."""

import json
import os
import shutil
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from local_app import install_folder, make_app, mark_installed, wait_for

SLEEPING_DOCKER = """#!/bin/sh
[ "$1" = rm ] && exit 0
echo $$ >> '{pids}'
exec sleep 600
"""

PAUSE = 0.5  # the watcher's pause between cycles


def stat_or_none(path, follow=True):
    try:
        return os.stat(path) if follow else os.lstat(path)
    except FileNotFoundError:
        return None



class ReloadFile:
    """The reload file of a running app, as the app's connector sees it."""

    def __init__(self, path, describe=lambda: ""):
        self.path = path
        self.describe = describe  # what to show when a wait fails

    def state(self):
        st = stat_or_none(self.path, follow=False)
        return None if st is None else (st.st_ino, st.st_mtime_ns, st.st_ctime_ns)

    def signalled_after(self, path):
        """True when the reload file was written at or after `path`'s last change."""
        reload, changed = stat_or_none(self.path, follow=False), stat_or_none(path, follow=False)
        return reload is not None and changed is not None and reload.st_mtime_ns >= changed.st_ctime_ns

    def prime(self, file, timeout=20.0):
        """Saves `file` until a signal follows, then waits until the watcher is quiet."""
        deadline = time.monotonic() + timeout
        attempt = 0
        while time.monotonic() < deadline:
            attempt += 1
            file.parent.mkdir(parents=True, exist_ok=True)
            file.write_text(f"PRIMED = {attempt}\n")
            if wait_for(lambda: self.signalled_after(file), timeout=1.0):
                self.settle()
                return
        pytest.fail(f"the watcher never signalled; {self.describe()}")

    def settle(self, quiet=3 * PAUSE, timeout=15.0):
        """Waits until the reload file has not changed for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last, since = self.state(), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            now = self.state()
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return
        pytest.fail(f"the watcher never became quiet; {self.describe()}")


def kill_recorded(pids):
    """Kills the stand-in docker processes recorded in the file `pids`."""
    for pid in pids.read_text().split() if pids.exists() else []:
        try:
            os.kill(int(pid), signal.SIGKILL)
        except ProcessLookupError:
            pass


class RunningStart:
    """`start` of a docker-mode app running in the background."""

    def __init__(self, command, env, cwd, app, signals, folder):
        self.app = app
        self.reload = ReloadFile(signals / "reload", self.output)
        self.pids = folder / "docker-pids"
        self.out = open(folder / "start.out", "w+")
        self.err = open(folder / "start.err", "w+")
        self.process = subprocess.Popen(command, env=env, cwd=str(cwd), stdin=subprocess.DEVNULL,
                                        stdout=self.out, stderr=self.err, start_new_session=True)

    def output(self):
        self.out.seek(0)
        self.err.seek(0)
        return f"stdout: {self.out.read()!r} stderr: {self.err.read()!r}"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        # Whatever the client left running must not outlive the test.
        kill_recorded(self.pids)
        self.out.close()
        self.err.close()


@pytest.fixture
def docker_account(docker_account, stubs, tmp_path):
    """The docker account, behind a stand-in docker that keeps running."""
    docker = stubs.dir / "docker"
    docker.write_text(SLEEPING_DOCKER.format(pids=tmp_path / "docker-pids"))
    docker.chmod(0o755)
    return docker_account


@pytest.fixture
def start_app(ostrel_cli, client_env, home, tmp_path, docker_account):
    """start_app(files=None, prefix=()) starts `start` for a new app `bridge` (APP_FILES or
    `files`) installed in docker mode; `prefix` runs the client through another program."""
    running = []

    def start(files=None, prefix=()):
        app = make_app(tmp_path / "bridge", files)
        folder = mark_installed(home, "bridge", pip_cache=True)
        command = [*prefix, ostrel_cli, "start", "--app-dir", str(app)]
        run = RunningStart(command, client_env(), home, app, folder / "signals", tmp_path)
        running.append(run)
        return run

    yield start
    for run in running:
        run.stop()


def test_a_save_during_the_pause_after_a_signal_is_signalled(start_app):
    run = start_app()
    view = run.app / "app" / "pages" / "view.py"
    run.reload.prime(view)
    view.write_text("VERSION = 1\n")
    assert wait_for(lambda: run.reload.signalled_after(view)), run.output()
    # A second save 0.3 s after the first falls into the watcher's pause after its signal.
    time.sleep(0.3)
    view.write_text("VERSION = 2\n")
    assert wait_for(lambda: run.reload.signalled_after(view), timeout=5), run.output()


def test_the_last_file_of_a_burst_is_signalled(start_app):
    run = start_app()
    pages = run.app / "app" / "pages"
    run.reload.prime(pages / "__init__.py")
    for i in range(1000):
        (pages / f"generated_{i}.py").write_text(f"N = {i}\n")
    assert wait_for(lambda: run.reload.signalled_after(pages / "generated_999.py"), timeout=5), \
        run.output()


RESTORED = [
    # (files of the app, path removed and restored, file saved afterwards)
    ({"app/__init__.py": "", "app/pages/__init__.py": "", "requirements.txt": ""},
     "app", "app/pages/view.py"),
    ({"app.py": "GREETING = 'hello'\n", "requirements.txt": ""}, "app.py", "app.py"),
    ({"app/__init__.py": "", "manifest/app.json": "{}\n"}, "manifest", "manifest/app.json"),
]


@pytest.mark.parametrize("files, removed, saved", RESTORED, ids=[r[1] for r in RESTORED])
def test_reloading_comes_back_when_code_or_manifest_is_restored(start_app, tmp_path, files,
                                                                removed, saved):
    run = start_app(files)
    run.reload.prime(run.app / saved)
    path = run.app / removed
    stash = tmp_path / "stash"
    # As `git stash` and a branch switch do: the path goes away and comes back.
    shutil.move(str(path), str(stash))
    assert wait_for(lambda: run.reload.signalled_after(run.app)), run.output()
    run.reload.settle()
    shutil.move(str(stash), str(path))
    run.reload.settle()
    target = run.app / saved
    target.write_text("RESTORED = True\n")
    assert wait_for(lambda: run.reload.signalled_after(target), timeout=5), run.output()


def test_a_link_planted_at_the_reload_file_is_replaced_not_followed(start_app, home, tmp_path):
    victim = tmp_path / "victim.txt"
    victim.write_text("precious\n")
    signals = install_folder(home, "bridge") / "signals"
    signals.mkdir(parents=True)
    # App code inside the container can do this through the mounted signals folder.
    (signals / "reload").symlink_to(victim)
    run = start_app()
    view = run.app / "app" / "pages" / "view.py"
    attempt = 0

    def regular_file():
        reload = signals / "reload"
        return not reload.is_symlink() and reload.is_file()

    def saved_and_replaced():
        nonlocal attempt
        attempt += 1
        view.write_text(f"SAVED = {attempt}\n")
        return wait_for(regular_file, timeout=0.5)

    # Waits for the outcome itself: a regular file at the name (never nothing in between).
    assert wait_for(saved_and_replaced, timeout=20), run.output()
    assert victim.read_text() == "precious\n"


# Runs the rest of its arguments in a new user namespace whose inotify instance limit is $1.
LIMITED = ["unshare", "--user", "--map-root-user", "sh", "-c",
           'echo "$0" > /proc/sys/user/max_inotify_instances && exec "$@"']


def user_namespaces_work():
    try:
        return subprocess.run(LIMITED + ["5", "true"], capture_output=True).returncode == 0
    except FileNotFoundError:
        return False


needs_user_namespaces = pytest.mark.skipif(not user_namespaces_work(),
                                           reason="no user namespaces with inotify limits here")


@needs_user_namespaces
def test_watcher_that_cannot_be_created_names_the_limit(start_app):
    run = start_app(prefix=LIMITED + ["0"])
    assert run.process.wait(timeout=60) == 1, run.output()
    run.err.seek(0)
    log = run.err.read()
    assert "fs.inotify.max_user_instances" in log, run.output()
    assert "sudo sysctl fs.inotify.max_user_instances=" in log


# Inside a user namespace with an instance limit: starts the client (argv[1:]); once the file
# named by GRAB exists, leaves no inotify instance free (the limit drops to 0, below the client's
# one instance: as if other programs had taken every instance there is) and keeps trying to take
# one, until the file named by DONE exists. Prints the client's exit status (null while it runs)
# and how many instances it could take.
GRABBER = textwrap.dedent("""
    import ctypes, json, os, subprocess, sys, time
    libc = ctypes.CDLL(None, use_errno=True)
    client = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL,
                              stdout=open(os.environ["START_OUT"], "w"), stderr=subprocess.STDOUT)
    while not os.path.exists(os.environ["GRAB"]) and client.poll() is None:
        time.sleep(0.01)
    with open("/proc/sys/user/max_inotify_instances", "w") as limit:
        limit.write("0")
    taken = []
    while not os.path.exists(os.environ["DONE"]) and client.poll() is None:
        fd = libc.inotify_init1(0)
        if fd >= 0:
            taken.append(fd)
        time.sleep(0.001)
    status = client.poll()
    if status is None:
        client.terminate()
        client.wait()
    print(json.dumps({"status": status, "taken": len(taken)}))
""")


@needs_user_namespaces
def test_no_free_inotify_instance_left_does_not_stop_the_app(
        ostrel_cli, client_env, home, tmp_path, docker_account):
    app = make_app(tmp_path / "bridge")
    signals = mark_installed(home, "bridge", pip_cache=True) / "signals"
    grab, done = tmp_path / "grab", tmp_path / "done"
    env = client_env({"START_OUT": tmp_path / "start.out", "GRAB": grab, "DONE": done})
    driver = subprocess.Popen(
        LIMITED + ["1", sys.executable, "-c", GRABBER, ostrel_cli, "start", "--app-dir", str(app)],
        env=env, cwd=str(home), stdout=subprocess.PIPE, text=True)
    view = app / "app" / "pages" / "view.py"
    reload = ReloadFile(signals / "reload", lambda: (tmp_path / "start.out").read_text())
    try:
        reload.prime(view)
        grab.touch()
        for save in range(6):
            view.write_text(f"SAVE = {save}\n")
            assert wait_for(lambda: reload.signalled_after(view), timeout=5), reload.describe()
            # The next save comes after the watcher's pause, when it sets up its next cycle.
            time.sleep(PAUSE + 0.2)
    finally:
        done.touch()
        grab.touch()
        result = json.loads(driver.communicate(timeout=60)[0])
        kill_recorded(tmp_path / "docker-pids")
    assert result == {"status": None, "taken": 0}, (tmp_path / "start.out").read_text()
