"""The release artefacts of scripts/package.sh: the Debian package (control fields, files,
lintian, manual pages, completions), the upgrade zip, the installed layout, and an upgrade from
an older stamped build to the new one through the sandbox.

`make package-test` packages v1.2.2 into $OSTREL_RELEASE_BUILD/older and v1.2.3-rc1 into
$OSTREL_RELEASE_BUILD/dist, then runs this file; without OSTREL_RELEASE_BUILD the tests that need
the packages are skipped.
"""

import gzip
import hashlib
import os
import re
import shutil
import subprocess
import zipfile
from pathlib import Path

import pytest

from fixtures.command_tree import command_paths
from upgrade_support import namespace_prefix, with_dpkg_info

REPO = Path(__file__).resolve().parents[2]
NEW, OLD = "v1.2.3-rc1", "v1.2.2"
DEB = "ostrel-cli_1.2.3~rc1_amd64.deb"
ZIP = "ostrel-cli-v1.2.3-rc1-linux.zip"
# Every command has a manual page: one of these is missing from the package when one is missing.
REQUIRED_PAGES = {"ostrel-cli", "ostrel-cli-publish", "ostrel-cli-configure-switch-account"}


def share(pages, zsh_folder="vendor-completions"):
    """The files below share/ of an installation: zsh's folder depends on the prefix."""
    return ["share/bash-completion/completions/ostrel-cli", f"share/zsh/{zsh_folder}/_ostrel-cli",
            "share/fish/vendor_completions.d/ostrel-cli.fish", "share/doc/ostrel-cli/copyright",
            "share/doc/ostrel-cli/changelog.Debian.gz", "share/lintian/overrides/ostrel-cli",
            *[f"share/man/man1/{page}.1.gz" for page in pages]]


class Release:
    def __init__(self, build):
        self.build = build
        self.dist = build / "dist"
        self.deb = self.dist / DEB
        self.zip = self.dist / ZIP
        self.older_zip = build / "older" / f"ostrel-cli-{OLD}-linux.zip"
        self.older_deb = build / "older" / f"ostrel-cli_{OLD[1:]}_amd64.deb"


@pytest.fixture(scope="module")
def release():
    folder = os.environ.get("OSTREL_RELEASE_BUILD")
    if not folder:
        pytest.skip("needs the test packages: make package-test")
    return Release(Path(folder))


@pytest.fixture(scope="module")
def unpacked(release, tmp_path_factory):
    root = tmp_path_factory.mktemp("deb")
    subprocess.run(["dpkg-deb", "-x", str(release.deb), str(root)], check=True)
    return root


@pytest.fixture(scope="module")
def pages(unpacked, tmp_path_factory):
    """Manual page name -> command path, for every command the packaged binary's help lists."""
    env = {"HOME": str(tmp_path_factory.mktemp("home")), "PATH": os.environ["PATH"]}
    found = {"-".join(["ostrel-cli", *path]): path
             for path in command_paths(unpacked / "usr/bin/ostrel-cli", env)}
    assert REQUIRED_PAGES <= set(found)
    return found


def run(args, **kwargs):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=300,
                          **kwargs)


def control_fields(deb):
    """The control fields as dpkg-deb --info shows them; continuation lines joined with \\n."""
    info = run(["dpkg-deb", "--info", deb]).stdout
    fields, key = {}, None
    for line in info.splitlines():
        m = re.match(r"^ (\S+): (.*)$", line)
        if m:
            key = m.group(1)
            fields[key] = m.group(2)
        elif line.startswith("  ") and key:
            fields[key] += "\n" + line.strip()
    return fields


def test_control_fields_of_the_package(release):
    fields = control_fields(release.deb)
    assert {k: fields.get(k) for k in ("Package", "Version", "Architecture", "Section",
                                       "Priority", "Homepage")} == {
        "Package": "ostrel-cli", "Version": "1.2.3~rc1", "Architecture": "amd64",
        "Section": "devel", "Priority": "optional", "Homepage": "https://www.ostrel.io"}
    assert re.fullmatch(r"[^<>]+ <[^@<>]+@[^<>]+>", fields["Maintainer"])
    # Computed by dpkg-shlibdeps from the executable: versioned, and naming the libraries used.
    depends = fields["Depends"]
    for library in ("libc6 (>= ", "libstdc++6 (>= ", "libcurl4 (>= ", "libgit2-", "libzip4",
                    "libfmt", "libtomlplusplus"):
        assert library in depends, depends
    summary, *extended = fields["Description"].split("\n")
    assert summary == "command-line client of the Ostrel app platform"
    assert len(extended) >= 3 and all(extended), fields["Description"]
    # What venv mode, the bash completion, check-system and docker mode start or need.
    assert fields["Recommends"] == "python3-venv, bash-completion"
    assert fields["Suggests"] == "docker.io, curl, iputils-ping"


def test_files_of_the_package(release, pages, unpacked):
    listing = run(["dpkg-deb", "--contents", release.deb]).stdout.splitlines()
    files = {}
    for line in listing:
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        assert owner == "root/root", line
        if not mode.startswith("d"):
            files[path] = mode
    expected = {"./usr/bin/ostrel-cli": "-rwxr-xr-x"}
    expected.update({f"./usr/{path}": "-rw-r--r--" for path in share(pages)})
    assert files == expected
    # Stripped of symbols and of the compiler's notes alike.
    sections = run(["readelf", "-SW", unpacked / "usr/bin/ostrel-cli"]).stdout
    assert " .symtab " not in sections and " .comment " not in sections, sections


def test_lintian_reports_no_error_and_no_warning(release):
    result = run(["lintian", "--fail-on", "error,warning", "--display-info", release.deb])
    problems = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
    assert (result.returncode, problems) == (0, []), result.stdout + result.stderr
    # Information tags that a packaging step should have prevented.
    assert "binary-has-unneeded-section" not in result.stdout, result.stdout
    # Each overridden tag carries its reason: a comment right above it.
    lines = (REPO / "packaging/lintian-overrides").read_text().splitlines()
    for i, line in enumerate(lines):
        if line and not line.startswith("#"):
            assert i > 0 and lines[i - 1].startswith("# "), line


def test_every_manual_page_renders_without_a_warning(unpacked, pages):
    folder = unpacked / "usr/share/man/man1"
    assert sorted(p.name for p in folder.iterdir()) == sorted(f"{page}.1.gz" for page in pages)
    env = dict(os.environ, MANWIDTH="80", LANG="C.UTF-8")
    for page in sorted(folder.iterdir()):
        man = run(["man", "--warnings", "-l", page], env=env)
        assert (man.returncode, man.stderr) == (0, ""), page.name
        groff = subprocess.run(["groff", "-man", "-ww", "-z"], input=gzip.decompress(
            page.read_bytes()), capture_output=True, timeout=60)
        assert (groff.returncode, groff.stderr) == (0, b""), page.name


def rendered(page, width=400):
    env = dict(os.environ, MANWIDTH=str(width), LANG="C.UTF-8", MAN_KEEP_FORMATTING="")
    text = run(["man", "-l", page], env=env).stdout
    return re.sub(r".\x08", "", text)


def collapsed(text):
    return " ".join(text.split())


def test_manual_pages_carry_the_help_texts_of_the_binary(unpacked, pages, home):
    """Each page shows the description and every flag that the same binary's --help prints."""
    exe = unpacked / "usr/bin/ostrel-cli"
    env = {"HOME": str(home), "PATH": os.environ["PATH"], "LANG": "C.UTF-8"}
    for page, path in pages.items():
        text = collapsed(rendered(unpacked / f"usr/share/man/man1/{page}.1.gz"))
        help_page = run([exe, *path, "--help"], env=env).stdout
        description = help_page.split("\n\nUsage:")[0]
        assert collapsed(description) in text, page
        for flag in re.findall(r"^[ \t]+(?:-\w, )?(--[\w-]+)", help_page, re.M):
            assert flag in text, (page, flag)
        assert re.search(rf" NAME {re.escape(page)} - \S", text), page


def test_main_manual_page_lists_environment_and_files(unpacked):
    text = rendered(unpacked / "usr/share/man/man1/ostrel-cli.1.gz")
    sections = re.findall(r"^([A-Z][A-Z ]+)$", text, re.M)
    assert sections == ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES",
                        "SEE ALSO"]
    environment = text.split("\nENVIRONMENT\n")[1].split("\nFILES\n")[0]
    for variable in ("HOME", "OSTREL_ENV", "OSTREL_DEV", "OSTREL_TOKEN", "https_proxy",
                     "HTTPS_PROXY", "http_proxy", "no_proxy", "SSL_CERT_FILE", "SSL_CERT_DIR",
                     "NO_COLOR", "TMPDIR", "DOCKER_TOOLBOX_INSTALL_PATH",
                     "OSTREL_NO_UPDATE_NOTIFIER"):
        assert re.search(rf"\b{variable}\b", environment), variable
    assert "~/.ostrel/configuration" in text.split("\nFILES\n")[1]
    see_also = collapsed(text.split("\nSEE ALSO\n")[1])
    assert "ostrel-cli-publish(1)" in see_also and "ostrel-cli-configure(1)" in see_also


def test_packaged_binary_prints_the_stamped_version(unpacked, sandbox, client_env):
    sandbox.set_latest("ostrel-cli", NEW)
    result = run([unpacked / "usr/bin/ostrel-cli", "version"], env=client_env())
    assert (result.returncode, result.stdout) == (0, f"Version:  {NEW}\n")
    checks = len(sandbox.requests())
    flag = run([unpacked / "usr/bin/ostrel-cli", "--version"], env=client_env())
    assert (flag.returncode, flag.stdout) == (0, f"Version:  {NEW}\n")
    assert len(sandbox.requests()) == checks, "--version runs no update check"


def test_packaged_bash_completion_completes_a_command_in_bash(unpacked, home):
    import pexpect

    script = unpacked / "usr/share/bash-completion/completions/ostrel-cli"
    # The script asks the installed client, which the package puts on PATH beside it.
    path = f"{unpacked / 'usr/bin'}:{os.environ['PATH']}"
    bash = pexpect.spawn("bash", ["--norc", "--noprofile", "-i"], encoding="utf-8", timeout=60,
                         env={"HOME": str(home), "PATH": path, "TERM": "dumb",
                              "PS1": "READY$ "}, dimensions=(24, 200))
    try:
        bash.expect_exact("READY$ ")
        bash.sendline(f"source {script}")
        bash.expect_exact("READY$ ")
        bash.send("ostrel-cli pu\t")
        bash.expect_exact("ostrel-cli publish ")
        bash.send("\x03")
    finally:
        bash.close(force=True)


def test_zip_holds_the_packaged_executable_alone(release, unpacked):
    with zipfile.ZipFile(release.zip) as zf:
        entries = zf.infolist()
        assert [e.filename for e in entries] == ["ostrel-cli"]
        assert entries[0].external_attr >> 16 == 0o100755
        assert zf.read("ostrel-cli") == (unpacked / "usr/bin/ostrel-cli").read_bytes()
    sums = (release.dist / "SHA256SUMS").read_text().splitlines()
    assert sums == [f"{hashlib.sha256(p.read_bytes()).hexdigest()}  {p.name}"
                    for p in (release.deb, release.zip)]


def test_cmake_install_gives_the_layout_of_the_package(release, pages, tmp_path):
    destdir = tmp_path / "stage"
    result = run(["cmake", "--install", release.build, "--prefix", "/usr/local", "--strip"],
                 env=dict(os.environ, DESTDIR=str(destdir)))
    assert result.returncode == 0, result.stderr
    root = destdir / "usr/local"
    installed = sorted(str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir())
    # Below /usr/local, zsh's completion goes where Debian's zsh looks for local additions.
    assert installed == sorted(["bin/ostrel-cli", *share(pages, "site-functions")])
    sections = run(["readelf", "-SW", root / "bin/ostrel-cli"]).stdout
    assert " .comment " not in sections, sections
    assert os.stat(root / "bin/ostrel-cli").st_mode & 0o777 == 0o755


def test_older_build_advises_upgrade_installs_the_release_and_version_follows(
        release, sandbox, client_env, tmp_path):
    folder = tmp_path / "bin"
    folder.mkdir()
    with zipfile.ZipFile(release.older_zip) as zf:
        zf.extract("ostrel-cli", folder)
    exe = folder / "ostrel-cli"
    exe.chmod(0o755)
    older = exe.read_bytes()
    sandbox.set_latest("ostrel-cli", NEW)
    sandbox.set_cli_download(raw=release.zip.read_bytes())

    before = run([exe, "version"], env=client_env(), cwd=tmp_path)
    assert (before.returncode, before.stdout) == (0, (
        f"A newer version of the CLI is available. Use the command '{exe} upgrade' to upgrade "
        f"from {OLD} to {NEW}\nVersion:  {OLD}\n"))

    upgrade = run([exe, "upgrade"], env=client_env(), cwd=tmp_path)
    assert (upgrade.returncode, upgrade.stdout) == (0, "Successfully upgraded CLI to latest version.\n")
    assert (folder / ".ostrel-cli.old").read_bytes() == older
    assert os.stat(exe).st_mode & 0o777 == 0o755

    after = run([exe, "version"], env=client_env(), cwd=tmp_path)
    assert (after.returncode, after.stdout) == (0, f"Version:  {NEW}\n")


def test_the_installed_package_is_updated_through_the_package_manager(release, sandbox,
                                                                      client_env, tmp_path):
    """The older package installed by dpkg into a root of its own; in a mount namespace that
    root's file lists and /usr/bin stand in for the system's, so the packaged client runs as
    /usr/bin/ostrel-cli of an installed package while nothing is installed on this machine."""
    root = tmp_path / "root"
    admin = root / "var/lib/dpkg"
    for folder in ("info", "updates"):
        (admin / folder).mkdir(parents=True)
    (admin / "status").touch()
    dpkg = [*namespace_prefix(), "dpkg", f"--root={root}", "--log=/dev/null"]
    installed = run([*dpkg, "--force-depends", "-i", release.older_deb])
    assert installed.returncode == 0, installed.stdout + installed.stderr
    sandbox.set_latest("ostrel-cli", NEW)
    sandbox.set_cli_download(raw=release.zip.read_bytes())

    def packaged(*args):
        return with_dpkg_info(admin / "info", ["/usr/bin/ostrel-cli", *args], client_env(),
                              tmp_path, mounts=[(root / "usr/bin", "/usr/bin")])

    version = packaged("version")
    assert (version.returncode, version.stdout) == (0, (
        f"A newer version of the CLI is available. Update the package 'ostrel-cli' through your "
        f"package manager to upgrade from {OLD} to {NEW}\nVersion:  {OLD}\n")), version.stderr
    upgrade = packaged("upgrade")
    assert (upgrade.returncode, upgrade.stdout) == (1, (
        "Exiting because of an error: /usr/bin/ostrel-cli belongs to the package 'ostrel-cli': "
        "update it through your package manager instead\n")), upgrade.stderr
    assert sandbox.requests(path="/api/v1/get-cli/") == []
    # dpkg finds its files as it installed them, and nothing beside them.
    verify = run([*dpkg, "-V", "ostrel-cli"])
    assert (verify.returncode, verify.stdout) == (0, ""), verify.stderr
    assert sorted(p.name for p in (root / "usr/bin").iterdir()) == ["ostrel-cli"]


# The checks before a build need no package: they run in every end-to-end run.

@pytest.mark.parametrize("version", ["", "1.2.3", "v1.2", "v1.2.3-gamma", "v1.2.3-rc1.2",
                                     "v1.2.3 "])
def test_package_script_refuses_a_bad_version_before_building(tmp_path, version):
    result = run(["bash", REPO / "scripts/package.sh", version, tmp_path / "build",
                  tmp_path / "dist"])
    assert result.returncode == 2
    assert "VERSION" in result.stderr and "v1.2.3" in result.stderr, result.stderr
    assert not (tmp_path / "build").exists() and not (tmp_path / "dist").exists()


def test_package_script_refuses_uncommitted_changes(tmp_path):
    repo = tmp_path / "repo"
    for relative in ("scripts/package.sh", "cmake/release/version.cmake"):
        (repo / relative).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(REPO / relative, repo / relative)
    git = ["git", "-C", repo, "-c", "user.name=t", "-c", "user.email=t@example.org"]
    run([*git, "init", "-q"])
    run([*git, "add", "-A"])
    assert run([*git, "commit", "-qm", "initial"]).returncode == 0
    for change in ("untracked", "modified"):
        if change == "untracked":
            (repo / "notes.txt").write_text("draft\n")
        else:
            (repo / "notes.txt").unlink()
            with open(repo / "scripts/package.sh", "a") as f:
                f.write("# edited\n")
        result = run(["bash", repo / "scripts/package.sh", "v1.2.3", tmp_path / "build",
                      tmp_path / "dist"], env=dict(os.environ, ALLOW_DIRTY=""))
        assert result.returncode == 2, change
        assert "uncommitted changes" in result.stderr and "ALLOW_DIRTY=1" in result.stderr
        assert not (tmp_path / "build").exists()
