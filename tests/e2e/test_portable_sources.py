"""Which Debian source revisions scripts/portable/build-deps.sh builds the static libraries from.

When no archive serves the revision of a library this machine has installed, a development build
takes an older one with a warning; a release (--release, as scripts/package.sh runs it) refuses
before building anything, unless ALLOW_OLDER_SOURCES=1 says otherwise. Stand-ins on PATH play
dpkg-query, apt-get, apt-cache, cmake and make: they serve the source revisions a test names and
record what would be built; nothing is fetched or compiled."""

import os
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]

INSTALLED = {"libnghttp2-14": "1.52.0-1+deb12u2", "libcurl4-openssl-dev": "7.88.1-10+deb12u12",
             "libgit2-dev": "1.5.1+ds-1+deb12u2", "libzip-dev": "1.7.3-1"}
OLDER_GIT2 = "1.5.1+ds-1+deb12u1"
# Source package -> the revisions the archive lists and serves; libgit2's installed one is gone.
FOUND_ONLY_OLDER = {"nghttp2": ["1.52.0-1+deb12u2"], "curl": ["7.88.1-10+deb12u12"],
                    "libgit2": [OLDER_GIT2], "libzip": ["1.7.3-1"]}
ALL_FOUND = dict(FOUND_ONLY_OLDER, libgit2=[OLDER_GIT2, INSTALLED["libgit2-dev"]])

STAND_INS = {
    "dpkg-query": 'for pair in $INSTALLED; do\n'
                  '  [ "${pair%%=*}" = "$3" ] && { printf %s "${pair#*=}"; exit 0; }\n'
                  'done\nexit 1',
    "apt-get": 'case "$*" in\n'
               '  *indextargets*) echo "deb Debian http://archive.invalid/debian bookworm main" ;;\n'
               '  *" source "*)\n'
               '    want="${*##* }"\n'
               '    for pair in $SERVED; do\n'
               '      if [ "$pair" = "$want" ]; then\n'
               '        mkdir -p "${want%%=*}-src"\n'
               '        printf "#!/bin/sh\\necho \\"configure \\$*\\" >>\\"$CALLS\\"\\n" \\\n'
               '          >"${want%%=*}-src/configure"\n'
               '        chmod +x "${want%%=*}-src/configure"\n'
               '        exit 0\n'
               '      fi\n'
               '    done\n'
               '    exit 100 ;;\n'
               'esac',
    "apt-cache": 'case "$*" in\n'
                 '  *policy*) echo "  Candidate: (none)" ;;\n'
                 '  *showsrc*)\n'
                 '    want="${*##* }"\n'
                 '    for pair in $SERVED; do\n'
                 '      [ "${pair%%=*}" = "$want" ] && echo "Version: ${pair#*=}"\n'
                 '    done ;;\n'
                 'esac\nexit 0',
    "cmake": 'echo "cmake $*" >>"$CALLS"',
    "make": 'echo "make $*" >>"$CALLS"',
}


@pytest.fixture
def stand_ins(tmp_path):
    """environment(served, **extra) -> the environment that puts the stand-ins first on PATH,
    with `served` mapping each source package to the revisions its archive serves; and the file
    the stand-ins record to."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    for name, body in STAND_INS.items():
        (bin_dir / name).write_text("#!/bin/sh\n" + body + "\n")
        (bin_dir / name).chmod(0o755)
    calls = tmp_path / "calls.log"

    def environment(served, **extra):
        calls.write_text("")
        env = {k: v for k, v in os.environ.items() if k != "ALLOW_OLDER_SOURCES"}
        env.update(PATH=f"{bin_dir}:{os.environ['PATH']}", CALLS=str(calls), JOBS="1",
                   INSTALLED=" ".join(f"{p}={v}" for p, v in INSTALLED.items()),
                   SERVED=" ".join(f"{p}={v}" for p, vs in served.items() for v in vs), **extra)
        return env

    return environment, calls


@pytest.fixture
def build_deps(stand_ins, tmp_path):
    """build_deps(served, *args, **env) -> CompletedProcess of build-deps.sh into one deps
    folder, with .built: the libraries configured with cmake."""
    environment, calls = stand_ins

    def run(served, *args, **env):
        result = subprocess.run(["bash", "scripts/portable/build-deps.sh", *args,
                                 str(tmp_path / "deps")], cwd=REPO,
                                env=environment(served, **env), capture_output=True, text=True,
                                timeout=120)
        result.built = [line for line in calls.read_text().splitlines()
                        if line.startswith("cmake -S")]
        return result

    return run


def built_libgit2(result):
    return [line for line in result.built if "/libgit2-" in line]


@pytest.mark.parametrize("args, env, refused", [
    ([], {}, False),                                         # development build: a warning
    (["--release"], {}, True),                               # release: refused
    (["--release"], {"ALLOW_OLDER_SOURCES": "1"}, False),    # release told so: a warning
])
def test_an_older_revision_than_the_installed_one(build_deps, args, env, refused):
    result = build_deps(FOUND_ONLY_OLDER, *args, **env)
    if refused:
        assert result.returncode == 1
        assert (f"libgit2 {INSTALLED['libgit2-dev']}" in result.stderr
                and OLDER_GIT2 in result.stderr and "ALLOW_OLDER_SOURCES=1" in result.stderr)
        assert "WARNING" not in result.stderr
        assert built_libgit2(result) == []
    else:
        assert result.returncode == 0, result.stderr
        assert "WARNING: no archive of this machine serves libgit2" in result.stderr
        assert len(built_libgit2(result)) == 1 and OLDER_GIT2 in built_libgit2(result)[0]


def test_a_release_builds_the_installed_revision_without_a_word(build_deps):
    result = build_deps(ALL_FOUND, "--release")
    assert result.returncode == 0, result.stderr
    assert "WARNING" not in result.stderr and "ALLOW_OLDER_SOURCES" not in result.stderr
    assert len(result.built) == 3  # nghttp2, libgit2 and libzip by cmake; curl by configure
    assert INSTALLED["libgit2-dev"] in built_libgit2(result)[0]


def test_an_older_revision_kept_by_a_development_build_is_refused_by_a_release(build_deps):
    assert build_deps(FOUND_ONLY_OLDER).returncode == 0
    # Nothing is built again, and nothing needs the network: the kept choice is judged as well.
    result = build_deps({}, "--release")
    assert result.returncode == 1
    assert "ALLOW_OLDER_SOURCES=1" in result.stderr
    again = build_deps({}, "--release", ALLOW_OLDER_SOURCES="1")
    assert again.returncode == 0, again.stderr
    assert again.built == [] and "WARNING: no archive" in again.stderr


def test_make_package_refuses_an_older_revision_before_building_anything(stand_ins, tmp_path):
    environment, calls = stand_ins
    env = environment(FOUND_ONLY_OLDER, ALLOW_DIRTY="1", OSTREL_PORTABLE_DEPS=str(tmp_path / "deps"))
    result = subprocess.run(["bash", "scripts/package.sh", "v1.2.3", str(tmp_path / "build"),
                             str(tmp_path / "dist")], cwd=REPO, env=env, capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 1
    assert "ALLOW_OLDER_SOURCES=1" in result.stderr
    assert not any("--preset" in line for line in calls.read_text().splitlines())
