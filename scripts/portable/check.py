"""Runs the portable executable in foreign root file systems against the sandbox, over TLS.

    check.py EXECUTABLE [--roots FOLDER] [--only NAME ...] [--name-bundle]

Three roots, each entered with chroot (run as root):
  empty      nothing but the executable, /etc/hosts, /etc/resolv.conf and the CA bundle at
             Fedora's path (/etc/pki/tls/certs/ca-bundle.crt), plus what every system has:
             /proc and the /dev nodes
  debian11   a minimal Debian 11 (glibc 2.31), CA bundle at Debian's path
  debian13   a minimal Debian 13, CA bundle at Debian's path, and an /etc/nsswitch.conf that names
             modules of other distributions (compat, systemd, mdns4_minimal, myhostname,
             resolve): Debian 13's compat module, built against its newer C library, would
             crash a static program that loaded it
The Debian roots are made once with `mmdebstrap --variant=minbase` from the Debian archive of this
machine's apt sources and kept in FOLDER (default build-portable/roots); each run works on an
overlay of them, so they stay as made.

In each root the client runs with no CA variable: it must find the bundle itself. The sandbox's
proxy is named through /etc/hosts (so the static C library's name lookup is used) and reached on
loopback, which a chroot shares. Commands: --help, version, configure (piped answers), apps,
publish of a small git app, and upgrade from a release zip of the same executable, after which
the installed executable runs again. The row openssl.cnf runs apps twice with an OpenSSL
configuration that would leave no algorithm for TLS if it were read: once named by OPENSSL_CONF,
once at the path Debian's OpenSSL reads by default. The executable reads no OpenSSL configuration
(a foreign one is written for another OpenSSL build and may name modules to load). A table of
root x command -> ok/FAIL ends the run; the exit status is 1 when anything failed.
"""

import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO))
sys.path.insert(0, str(REPO / "scripts"))

import release_zip  # noqa: E402
import sandbox as sandbox_pkg  # noqa: E402

PROXY_NAME = "ostrel-sandbox.internal"
INSTALLED = "/usr/local/bin/ostrel-cli"
FEDORA_BUNDLE = "etc/pki/tls/certs/ca-bundle.crt"
DEBIAN_BUNDLE = "etc/ssl/certs/ca-certificates.crt"
# The configuration file Debian's libssl.a reads when OPENSSL_CONF is unset (its OPENSSLDIR).
OPENSSL_DEFAULT_CONF = "usr/lib/ssl/openssl.cnf"
# Read, it would leave OpenSSL with the null provider alone, without a single algorithm: no TLS
# connection could be made.
POISON_OPENSSL_CONF = """openssl_conf = poison_init
[poison_init]
providers = poison_providers
[poison_providers]
null = poison_null
[poison_null]
activate = 1
"""
SUITES = {"debian11": "bullseye", "debian13": "trixie"}
COMMANDS = ["--help", "version", "configure", "apps", "publish", "upgrade", "openssl.cnf"]
GIT_ENV = {"GIT_AUTHOR_NAME": "Check", "GIT_AUTHOR_EMAIL": "check@example.test",
           "GIT_COMMITTER_NAME": "Check", "GIT_COMMITTER_EMAIL": "check@example.test",
           "GIT_CONFIG_GLOBAL": "/dev/null", "GIT_CONFIG_NOSYSTEM": "1"}


def debian_mirror():
    """The Debian archive of this machine's apt sources (as apt itself lists them)."""
    out = subprocess.run(["apt-get", "indextargets", "--format", "$(ORIGIN) $(LABEL) $(REPO_URI)",
                          "Identifier: Packages"], capture_output=True, text=True,
                         check=True).stdout
    for line in out.splitlines():
        origin, label, uri = line.split(" ", 2)
        if origin == "Debian" and label == "Debian":
            return uri
    sys.exit("no Debian archive among this machine's apt sources: cannot make the Debian roots")


def debian_root(cache, name):
    """The cached minimal root of `name`, made first when missing."""
    suite = SUITES[name]
    root = cache / suite
    if (cache / f"{suite}.done").exists():
        return root
    cache.mkdir(parents=True, exist_ok=True)
    partial = cache / f"{suite}.tmp"
    shutil.rmtree(partial, ignore_errors=True)
    shutil.rmtree(root, ignore_errors=True)
    print(f"making the {name} root ({suite}, minbase) in {root}", flush=True)
    subprocess.run(["mmdebstrap", "--quiet", "--variant=minbase", "--mode=root",
                    "--keyring=/usr/share/keyrings/debian-archive-keyring.gpg", suite,
                    str(partial), f"deb {debian_mirror()} {suite} main"], check=True)
    partial.rename(root)
    (cache / f"{suite}.done").touch()
    return root


@contextlib.contextmanager
def mounted(*args):
    subprocess.run(["mount", *args], check=True)
    try:
        yield
    finally:
        subprocess.run(["umount", "--lazy", args[-1]], check=False)


@contextlib.contextmanager
def prepared_root(name, work, cache):
    """A root to run in, with /proc mounted; the Debian ones as overlays of the cached roots."""
    with contextlib.ExitStack() as stack:
        if name == "empty":
            root = work / "empty"
            for folder in ("etc", "proc", "dev", "tmp", "root", "usr/local/bin"):
                (root / folder).mkdir(parents=True, exist_ok=True)
            (root / "tmp").chmod(0o1777)
            # Character devices every system has: null, zero, random, urandom.
            for device, numbers in (("null", (1, 3)), ("zero", (1, 5)), ("random", (1, 8)),
                                    ("urandom", (1, 9))):
                os.mknod(root / "dev" / device, 0o20666, os.makedev(*numbers))
            bundle = FEDORA_BUNDLE
        else:
            lower = debian_root(cache, name)
            root = work / name / "merged"
            for folder in ("upper", "work", "merged"):
                (work / name / folder).mkdir(parents=True)
            stack.enter_context(mounted("-t", "overlay", "overlay", "-o",
                                        f"lowerdir={lower},upperdir={work / name / 'upper'},"
                                        f"workdir={work / name / 'work'}", str(root)))
            (root / "usr/local/bin").mkdir(parents=True, exist_ok=True)
            bundle = DEBIAN_BUNDLE
        stack.enter_context(mounted("-t", "proc", "proc", str(root / "proc")))
        yield root, bundle


FOREIGN_NSSWITCH = """passwd: compat systemd
group: compat systemd
hosts: files mdns4_minimal [NOTFOUND=return] myhostname resolve dns
"""


def install_files(name, root, bundle, executable, ca_path):
    if name == "debian13":
        (root / "etc/nsswitch.conf").write_text(FOREIGN_NSSWITCH)
    (root / "etc/hosts").write_text(f"127.0.0.1\tlocalhost\n127.0.0.1\t{PROXY_NAME}\n")
    # A name server on loopback that does not exist: no query leaves the machine, and the
    # lookup falls through to /etc/hosts as it would when DNS does not know the name.
    (root / "etc/resolv.conf").write_text("nameserver 127.0.0.1\n")
    target = root / bundle
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(ca_path, target)
    shutil.copyfile(executable, root / INSTALLED.lstrip("/"))
    (root / INSTALLED.lstrip("/")).chmod(0o755)


def make_app(folder):
    folder.mkdir(parents=True)
    (folder / "app.py").write_text("print('hello')\n")
    (folder / "requirements.txt").write_text("ostrel==1.0.0\n")
    env = dict(os.environ, **GIT_ENV)
    for args in (["init", "-q", "-b", "main"], ["add", "-A"], ["commit", "-qm", "app"],
                 ["tag", "-a", "1.0", "-m", "release 1.0"]):
        subprocess.run(["git", *args], cwd=folder, env=env, check=True, capture_output=True)


def run_in(root, args, env, cwd="/root", input_text=None):
    def enter():
        os.chroot(root)
        os.chdir(cwd)
    try:
        return subprocess.run([INSTALLED, *args], env=env, input=input_text, capture_output=True,
                              text=True, preexec_fn=enter, timeout=300)
    except OSError as error:
        # A dynamically linked executable whose loader the root lacks cannot even start.
        return subprocess.CompletedProcess(args, 127, "", f"cannot start: {error}\n")


class Check:
    def __init__(self, sandbox, root, env):
        self.sandbox, self.root, self.env = sandbox, root, env
        self.results = {}
        self.failures = []

    def record(self, command, result, ok):
        self.results[command] = ok
        if not ok:
            self.failures.append(f"{command}: exit {result.returncode}\n--- stdout\n"
                                 f"{result.stdout}--- stderr\n{result.stderr}")

    def run(self):
        sb, run = self.sandbox, lambda *a, **k: run_in(self.root, a, self.env, **k)
        result = run("--help")
        self.record("--help", result, result.returncode == 0 and "Usage:" in result.stdout)

        result = run("version")
        # The update check asks the system service first: its failure would show TLS trouble.
        self.record("version", result, result.returncode == 0 and "Version:" in result.stdout
                    and "could not determine the latest" not in result.stdout)

        answers = f"{sb.host}\n{sb.email}\n{sb.token}\ndocker\n"
        result = run("configure", input_text=answers)
        self.record("configure", result, result.returncode == 0 and (
            self.root / "root/.ostrel/configuration").exists() and "now ready" in result.stdout)

        result = run("apps")
        self.record("apps", result, result.returncode == 0 and "demo" in result.stdout)

        uploads = len(sb.uploads())
        result = run("publish", "--registered-name", "demo", cwd="/root/app")
        self.record("publish", result, result.returncode == 0
                    and "SUCCESS" in result.stdout and len(sb.uploads()) == uploads + 1)

        installed = self.root / INSTALLED.lstrip("/")
        before = installed.stat().st_ino
        result = run("upgrade")
        again = run("version")
        old = installed.parent / ".ostrel-cli.old"
        self.record("upgrade", result, result.returncode == 0
                    and "Successfully upgraded" in result.stdout and old.exists()
                    and installed.stat().st_ino != before and again.returncode == 0)
        self.record("openssl.cnf", *self.ignores_openssl_configuration())
        return self.results

    def ignores_openssl_configuration(self):
        """(result, ok) of apps with a poisoned OpenSSL configuration, named, then at the default
        path."""
        def apps(env):
            result = run_in(self.root, ["apps"], env)
            return result, result.returncode == 0 and "demo" in result.stdout

        named = "etc/ostrel-check-openssl.cnf"
        (self.root / named).write_text(POISON_OPENSSL_CONF)
        result, ok = apps(dict(self.env, OPENSSL_CONF=f"/{named}"))
        if ok:
            default = self.root / OPENSSL_DEFAULT_CONF
            if default.is_symlink() or default.exists():
                default.unlink()
            default.parent.mkdir(parents=True, exist_ok=True)
            default.write_text(POISON_OPENSSL_CONF)
            result, ok = apps(self.env)
        return result, ok


def print_table(table):
    roots = list(table)
    width = max(len(c) for c in COMMANDS)
    print()
    print(" | ".join([f"{'command':<{width}}", *[f"{r:<8}" for r in roots]]))
    print("-+-".join(["-" * width, *["-" * 8 for _ in roots]]))
    for command in COMMANDS:
        cells = []
        for r in roots:
            ok = table[r].get(command)
            cells.append(f"{'ok' if ok else ('FAIL' if ok is False else '-'):<8}")
        print(" | ".join([f"{command:<{width}}", *cells]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("executable", type=Path)
    parser.add_argument("--roots", type=Path, default=REPO / "build-portable" / "roots")
    parser.add_argument("--only", nargs="+", choices=["empty", *SUITES], default=None)
    parser.add_argument("--name-bundle", action="store_true",
                        help="set SSL_CERT_FILE to the root's bundle (a build without CA search)")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("the portability check enters root file systems with chroot: run it as root")
    executable = args.executable.resolve()
    ldd = subprocess.run(["ldd", str(executable)], capture_output=True, text=True)
    print(f"{executable}: {(ldd.stdout + ldd.stderr).strip()}")

    table, failures = {}, []
    with tempfile.TemporaryDirectory(prefix="ostrel-portability-") as tmp:
        work = Path(tmp)
        zip_path = work / "ostrel-cli-linux.zip"
        release_zip.main(str(zip_path), str(executable), "ostrel-cli", 0)
        with sandbox_pkg.Sandbox(work / "sandbox-state") as sb:
            proxy = f"http://{PROXY_NAME}:{sb.port}"
            env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": "/root", "TMPDIR": "/tmp",
                   "LANG": "C.UTF-8", "http_proxy": proxy, "https_proxy": proxy,
                   "HTTP_PROXY": proxy, "HTTPS_PROXY": proxy}
            for name in args.only or ["empty", *SUITES]:
                sb.reset()
                sb.add_app("demo")
                sb.set_publish_steps(["VALIDATING", "BUILDING"])
                sb.set_cli_download(raw=zip_path.read_bytes())
                with prepared_root(name, work, args.roots) as (root, bundle):
                    install_files(name, root, bundle, executable, sb.ca_path)
                    make_app(root / "root/app")
                    root_env = dict(env, SSL_CERT_FILE=f"/{bundle}") if args.name_bundle else env
                    check = Check(sb, root, root_env)
                    table[name] = check.run()
                    failures += [f"[{name}] {f}" for f in check.failures]
    for failure in failures:
        print(failure)
    print_table(table)
    ok = all(all(results.values()) for results in table.values())
    print("\nportability check:", "passed" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
