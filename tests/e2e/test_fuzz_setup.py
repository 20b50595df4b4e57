"""`make fuzz` sets up its toolchain: without a clang++ that links a libFuzzer target it installs
Debian's clang through scripts/install-deps.sh (package index updated first) and stops with the
compiler's own words when that did not help. Stand-ins on PATH for clang++, dpkg-query, apt-get
and sudo record what would run; nothing is installed or built."""

import os
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]


@pytest.fixture
def stand_ins(tmp_path):
    """A folder of recording stand-ins placed first on PATH, and the file they record to."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "calls.log"
    scripts = {
        # The compiler is missing.
        "clang++": 'echo "clang++: command not found" >&2; exit 127',
        # dpkg-query knows only the packages named in INSTALLED.
        "dpkg-query": 'echo "dpkg-query $*" >>"$CALLS"\n'
        'for p in $INSTALLED; do [ "$p" = "${3:-}" ] && { echo "install ok installed"; exit 0; }; done\n'
        "exit 1",
        "apt-get": 'echo "apt-get $*" >>"$CALLS"',
        "sudo": 'echo "sudo $*" >>"$CALLS"; exec "$@"',
    }
    for name, body in scripts.items():
        path = bin_dir / name
        path.write_text("#!/bin/sh\n" + body + "\n")
        path.chmod(0o755)
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", CALLS=str(log), INSTALLED="")
    return env, log


def calls(log):
    return log.read_text().splitlines() if log.exists() else []


def apt_calls(log):
    return [c for c in calls(log) if c.startswith("apt-get")]


def test_fuzzing_without_clang_installs_it_and_stops_when_it_still_cannot_link(stand_ins):
    env, log = stand_ins
    run = subprocess.run(["bash", "tests/fuzz/run.sh"], cwd=REPO, env=env, capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 1
    assert run.stdout.splitlines() == [
        "Installing clang and its libFuzzer runtime from Debian",
        "Installing missing packages: clang libclang-rt-dev",
        "clang++ cannot build a libFuzzer target:",
        "clang++: command not found",
    ]
    # The package index first, then both packages (through sudo for a user other than root).
    assert apt_calls(log) == [
        "apt-get update -qq",
        "apt-get install -y -qq --no-install-recommends clang libclang-rt-dev",
    ]


@pytest.mark.parametrize("installed, expected_install", [
    ("clang libclang-rt-dev", None),
    ("clang", "apt-get install -y -qq --no-install-recommends libclang-rt-dev"),
])
def test_the_fuzz_group_installs_only_what_is_missing(stand_ins, installed, expected_install):
    env, log = stand_ins
    env["INSTALLED"] = installed
    run = subprocess.run(["bash", "scripts/install-deps.sh", "fuzz"], cwd=REPO, env=env,
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert apt_calls(log) == ([] if expected_install is None
                              else ["apt-get update -qq", expected_install])


def test_install_deps_refuses_an_unknown_group(stand_ins):
    env, log = stand_ins
    run = subprocess.run(["bash", "scripts/install-deps.sh", "fuz"], cwd=REPO, env=env,
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 2
    assert run.stderr.strip() == "usage: install-deps.sh [fuzz]"
    assert calls(log) == []
