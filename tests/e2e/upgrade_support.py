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


def run(exe, env, *args):
    return subprocess.run([str(exe), *args], env=env, capture_output=True, text=True, timeout=120,
                          cwd=str(exe.parent))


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
