"""A copy of the client to upgrade, downloads that misbehave, and ways of watching an upgrade:
its system calls (strace) and the dpkg file lists it sees (a mount namespace)."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

ELF = Path("/bin/true").read_bytes()  # a real x86-64 executable; `true --help` exits 0
SUCCESS = "Successfully upgraded CLI to latest version.\n"
DPKG_INFO = "/var/lib/dpkg/info"


@pytest.fixture
def installed(tmp_path, ostrel_cli):
    """A copy of the client in its own folder, as a user would have installed it."""
    folder = tmp_path / "install"
    folder.mkdir()
    exe = folder / "ostrel-cli"
    shutil.copy2(ostrel_cli, exe)
    return exe


@pytest.fixture(scope="session")
def hanging_executable(tmp_path_factory):
    """The bytes of an x86-64 executable that waits for a signal, whatever its arguments."""
    folder = tmp_path_factory.mktemp("hang")
    source = folder / "hang.c"
    source.write_text("#include <unistd.h>\nint main(void) { for (;;) pause(); }\n")
    subprocess.run(["cc", "-O2", "-o", folder / "hang", source], check=True, timeout=120)
    return (folder / "hang").read_bytes()


# Exits 0 whatever its arguments, after writing its environment (NUL-separated) to the file
# $TRIAL_RECORD names, and after forking a child that waits (at most two minutes) and whose id
# goes to $TRIAL_CHILD_PID, each when set.
STAND_IN = r"""
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
extern char **environ;
int main(void) {
  const char *record = getenv("TRIAL_RECORD"), *child = getenv("TRIAL_CHILD_PID");
  if (record) {
    FILE *out = fopen(record, "w");
    if (!out) return 3;
    for (char **e = environ; *e; ++e) fprintf(out, "%s%c", *e, 0);
    if (fclose(out) != 0) return 3;
  }
  if (child) {
    pid_t pid = fork();
    if (pid < 0) return 4;
    if (pid == 0) {
      alarm(120);
      for (;;) pause();
    }
    FILE *out = fopen(child, "w");
    if (!out) return 4;
    fprintf(out, "%d\n", (int)pid);
    if (fclose(out) != 0) return 4;
  }
  return 0;
}
"""


@pytest.fixture(scope="session")
def stand_in_executable(tmp_path_factory):
    """The bytes of an x86-64 executable that tells what its trial run got (see STAND_IN)."""
    folder = tmp_path_factory.mktemp("stand-in")
    source = folder / "stand_in.c"
    source.write_text(STAND_IN)
    subprocess.run(["cc", "-O2", "-o", folder / "stand-in", source], check=True, timeout=120)
    return (folder / "stand-in").read_bytes()


def run(exe, env, *args, umask=-1):
    return subprocess.run([str(exe), *args], env=env, capture_output=True, text=True, timeout=120,
                          cwd=str(exe.parent), umask=umask)


def folder_names(exe):
    return sorted(p.name for p in exe.parent.iterdir())


TRACED = "openat,link,linkat,rename,renameat,renameat2,unlink,unlinkat,fsync,fdatasync"


def traced_upgrade(exe, env, log):
    """Runs `exe upgrade` under strace; returns the result and its successful calls on files as
    (name, [paths], line): the quoted paths and the descriptors' paths in order, and the whole
    line of the trace."""
    if shutil.which("strace") is None:
        pytest.fail("strace is missing: bash scripts/install-deps.sh")
    env = dict(env)
    # LeakSanitizer stops the world with ptrace, which strace already holds.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    result = subprocess.run(["strace", "-f", "-qq", "-y", "-s", "4096", "-e", f"trace={TRACED}",
                             "-o", str(log), str(exe), "upgrade"],
                            env=env, capture_output=True, text=True, timeout=300,
                            cwd=str(exe.parent))
    calls = []
    for line in log.read_text().splitlines():
        m = re.match(r"^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)", line)
        if m and int(m.group(3)) >= 0:
            # Relative to the working folder (AT_FDCWD) is no path of its own.
            text = re.sub(r"AT_FDCWD<[^>]*>", "AT_FDCWD", m.group(2))
            arguments = re.findall(r'"((?:[^"\\]|\\.)*)"|<([^>]*)>', text)
            calls.append((m.group(1), [quoted or fd for quoted, fd in arguments], line))
    return result, calls


def without_dev_null(args, env, cwd):
    """Runs `args` in a mount namespace whose /dev is an empty folder: no /dev/null."""
    if shutil.which("unshare") is None:
        pytest.skip("needs unshare")
    prefix = ["unshare", "--mount"] if os.geteuid() == 0 else \
        ["unshare", "--user", "--map-root-user", "--mount"]
    script = 'mount -t tmpfs none /dev && exec "$@"'
    probe = subprocess.run([*prefix, "sh", "-c", script, "sh", "true"], capture_output=True,
                           text=True, timeout=60)
    if probe.returncode != 0:
        pytest.skip(f"no mount namespace here: {probe.stderr.strip()}")
    return subprocess.run([*prefix, "sh", "-c", script, "sh", *[str(a) for a in args]], env=env,
                          capture_output=True, text=True, timeout=120, cwd=str(cwd))


def namespace_prefix():
    """The unshare command that gives a run a mount namespace of its own."""
    if shutil.which("unshare") is None or not os.path.isdir(DPKG_INFO):
        pytest.skip("needs unshare and dpkg")
    if os.geteuid() == 0:
        return ["unshare", "--mount"]
    return ["unshare", "--user", "--map-root-user", "--mount"]


def with_dpkg_info(info, args, env, cwd, mounts=()):
    """Runs `args` in a mount namespace where `info` is mounted over dpkg's info folder (and each
    (source, target) of `mounts` over its target): the client sees those file lists as the
    system's own. Nothing changes outside the namespace."""
    binds = [(str(info), DPKG_INFO), *[(str(s), str(t)) for s, t in mounts]]
    mount = " && ".join(f'mount --bind "${2 * i + 1}" "${2 * i + 2}"' for i in range(len(binds)))
    words = [w for pair in binds for w in pair]
    probe = subprocess.run([*namespace_prefix(), "sh", "-c", mount, "sh", *words],
                           capture_output=True, text=True, timeout=60)
    if probe.returncode != 0:
        pytest.skip(f"no mount namespace here: {probe.stderr.strip()}")
    script = f'{mount} && shift {2 * len(binds)} && exec "$@"'
    return subprocess.run([*namespace_prefix(), "sh", "-c", script, "sh", *words,
                           *[str(a) for a in args]],
                          env=env, capture_output=True, text=True, timeout=120, cwd=str(cwd))
