"""A signal sent with kill while the client has changed the terminal (a prompt reading keys, the
spinner, the upload line) puts the terminal back before the client ends of that signal."""

import io
import os
import signal
import sys

import pytest

from fixtures.helpers import git_repo, sandbox_account

pexpect = pytest.importorskip("pexpect")

HIDE_CURSOR = "\x1b[?25l"
SHOW_CURSOR = "\x1b[?25h"
CLEAR_LINE = "\x1b[2K"

# Runs the client on the terminal it was given and reports, once the client has ended, how it
# ended and whether the terminal's modes are those it found (no core files for QUIT).
WRAPPER = r"""
import resource, subprocess, sys, termios
before = termios.tcgetattr(0)
client = subprocess.Popen(sys.argv[1:],
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
print(f"CLIENT {client.pid}", flush=True)
status = client.wait()
modes = "KEPT" if termios.tcgetattr(0) == before else "CHANGED"
print(f"ENDED {status} MODES {modes}", flush=True)
"""


@pytest.fixture
def wrapped(ostrel_cli, client_env, home):
    """Starts the client under WRAPPER on a terminal; returns (pexpect child, client pid)."""
    children = []

    def start(*args, cwd=None):
        child = pexpect.spawn(sys.executable, ["-c", WRAPPER, ostrel_cli, *map(str, args)],
                              env=client_env({"TERM": "xterm"}), cwd=str(cwd or home),
                              encoding="utf-8", timeout=60, dimensions=(40, 120))
        child.logfile_read = io.StringIO()
        children.append(child)
        child.expect(r"CLIENT (\d+)\r\n")
        return child, int(child.match.group(1))

    yield start
    for child in children:
        if child.isalive():
            child.terminate(force=True)


def ended(child, sig):
    """All that the client wrote, once it has ended of `sig` with the terminal's modes put back."""
    child.expect(r"ENDED (-?\d+) MODES (\w+)")
    assert (int(child.match.group(1)), child.match.group(2)) == (-sig, "KEPT"), child.before
    child.expect(pexpect.EOF)
    transcript = child.logfile_read.getvalue()
    return transcript[:transcript.rindex("ENDED")]


@pytest.fixture
def two_accounts(home, write_config, sandbox):
    write_config(home, {"default": sandbox_account(sandbox), "work": sandbox_account(sandbox)})


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT])
def test_a_signal_at_an_arrow_key_choice_restores_modes_and_cursor(wrapped, two_accounts, home,
                                                                   sig):
    before = (home / ".ostrel" / "configuration").read_bytes()
    child, pid = wrapped("configure", "switch-account")
    child.expect_exact("Please select the account:")
    child.expect_exact("  work")  # every option drawn
    os.kill(pid, sig)
    written = ended(child, sig)
    assert SHOW_CURSOR in written.rsplit(HIDE_CURSOR, 1)[1], repr(written)
    assert (home / ".ostrel" / "configuration").read_bytes() == before


def test_a_signal_at_a_typed_answer_restores_modes_and_ends_the_line(wrapped, sandbox, home,
                                                                      write_config):
    write_config(home, {"default": sandbox_account(sandbox)})
    child, pid = wrapped("configure")
    child.expect_exact("Please supply the development environment")
    child.send("half")
    child.expect_exact("half")
    os.kill(pid, signal.SIGTERM)
    written = ended(child, signal.SIGTERM)
    assert written.rsplit("half", 1)[1] == "\r\n", repr(written)


@pytest.fixture
def docker_account(sandbox, home, write_config):
    write_config(home, {"default": sandbox_account(sandbox, "docker", python_path="")})


def test_a_signal_while_the_spinner_turns_clears_its_line(wrapped, sandbox, docker_account, home):
    app = git_repo(home / "app", {"app.py": ""}, tag="1.0")
    sandbox.add_app("demo")
    sandbox.set_publish_steps([f"STEP{i}" for i in range(300)])  # one step a second
    child, pid = wrapped("publish", "--registered-name", "demo", cwd=app)
    child.expect_exact("Current step: ")
    os.kill(pid, signal.SIGTERM)
    written = ended(child, signal.SIGTERM)
    assert CLEAR_LINE in written.rsplit("Current step: ", 1)[1], repr(written)


def test_a_signal_during_the_upload_clears_its_line_and_removes_the_archive(
        wrapped, sandbox, docker_account, home, tmp):
    app = git_repo(home / "big", {"app.py": "", "blob.bin": os.urandom(2 * 1024 * 1024)},
                   tag="1.0")
    sandbox.add_app("demo")
    sandbox.throttle_uploads(64 * 1024)
    child, pid = wrapped("publish", "--registered-name", "demo", cwd=app)
    child.expect(r"Uploading [0-9.]+ (B|KiB|MiB) of")
    os.kill(pid, signal.SIGHUP)
    written = ended(child, signal.SIGHUP)
    assert CLEAR_LINE in written.rsplit("Uploading ", 1)[1], repr(written)
    assert list(tmp.iterdir()) == []
