"""Runs that change the configuration file at the same time take turns on its lock file, so none
of their changes is lost; the temporary files of killed writes are cleared away."""

import fcntl
import os
import subprocess
from pathlib import Path

import pexpect
import pytest

from fixtures.helpers import config_text, sandbox_account

TRIALS = 4


def config_file(home):
    return home / ".ostrel" / "configuration"


def start(ostrel_cli, client_env, home, args, answers):
    process = subprocess.Popen([ostrel_cli, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=client_env(), cwd=home)
    process.stdin.write(answers)
    process.stdin.close()
    return process


def finish(process):
    out, err = process.stdout.read(), process.stderr.read()
    return process.wait(timeout=120), out, err


def test_accounts_configured_at_the_same_time_all_land(ostrel_cli, client_env, sandbox, home,
                                                       write_config):
    default = sandbox_account(sandbox, "docker", python_path="")
    names = ["alpha", "beta", "gamma"]
    # Create the account, environment, e-mail address, token, isolation mode, not active.
    answers = f"y\n{sandbox.host}\n{sandbox.email}\n{sandbox.token}\ndocker\nn\n"
    for trial in range(TRIALS):
        write_config(home, {"default": default})
        runs = [start(ostrel_cli, client_env, home, ["configure", "--name", name], answers)
                for name in names]
        for name, run in zip(names, runs):
            status, out, err = finish(run)
            assert status == 0, (trial, name, out, err)
        expected = {name: default for name in ["default", *names]}
        assert config_file(home).read_text() == config_text(expected), trial


def test_deletions_at_the_same_time_all_land(ostrel_cli, client_env, sandbox, home, write_config):
    account = sandbox_account(sandbox)
    names = ["one", "two", "three", "four"]
    for trial in range(TRIALS):
        write_config(home, {name: account for name in ["default", *names]})
        runs = [start(ostrel_cli, client_env, home, ["configure", "delete-account"], f"{name}\ny\n")
                for name in names]
        for name, run in zip(names, runs):
            status, out, err = finish(run)
            assert status == 0, (trial, name, out, err)
            assert f"Successfully deleted '{name}'" in out
        assert config_file(home).read_text() == config_text({"default": account}), trial


@pytest.fixture
def stale(home, write_config, sandbox):
    """A configuration with two accounts and the temporary files of two killed writes, which
    hold a token, beside files that only look alike."""
    write_config(home, {"default": sandbox_account(sandbox), "work": sandbox_account(sandbox)})
    folder = home / ".ostrel"
    killed = [folder / ".configuration.tmp-a1B2c3", folder / ".configuration.tmp-ZZZZZZ"]
    others = [folder / ".configuration.tmp-short", folder / ".configuration.tmp-a1B2c3.keep",
              folder / "configuration.tmp-a1B2c3", folder / ".credentials.tmp-a1B2c3"]
    for path in killed + others:
        path.write_text(f'ostrel_token = "{sandbox.token}"\n')
    return killed, others


@pytest.mark.parametrize("args, answers", [
    (["configure", "switch-account"], "work\n"),
    (["configure", "delete-account"], "work\ny\n"),
    (["configure"], "\n\n\n\n\n"),
])
def test_the_next_write_removes_the_temporary_files_of_killed_writes(cli, home, stale, args,
                                                                     answers):
    killed, others = stale
    result = cli(*args, input=answers)
    assert result.returncode == 0, result.stdout + result.stderr
    assert [path.name for path in killed if path.exists()] == []
    assert [path.name for path in others if not path.exists()] == []


def test_a_run_waits_for_the_holder_of_the_lock_and_says_so(spawn, sandbox, home, write_config):
    write_config(home, {"default": sandbox_account(sandbox), "work": sandbox_account(sandbox)})
    with open(home / ".ostrel" / "configuration.lock", "a") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        child = spawn("configure", "switch-account")
        child.expect_exact("INFO: Waiting for another ostrel-cli to finish changing the "
                           "configuration file")
        # Nothing is read while the lock is held elsewhere, so nothing is asked either.
        with pytest.raises(pexpect.TIMEOUT):
            child.expect_exact("Please select the account:", timeout=1)
    child.expect_exact("Please select the account:")
    child.send("\x1b[B\r")
    child.expect_exact("Successfully switched to 'work'")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0


def test_the_lock_file_is_private_and_stays(cli, sandbox, home, write_config):
    write_config(home, {"default": sandbox_account(sandbox), "work": sandbox_account(sandbox)})
    result = cli("configure", "switch-account", input="work\n")
    assert result.returncode == 0, result.stdout
    lock = home / ".ostrel" / "configuration.lock"
    assert lock.is_file() and lock.stat().st_size == 0
    assert lock.stat().st_mode & 0o777 == 0o600


@pytest.fixture
def foreign_lock(tmp_path_factory, sandbox, write_config):
    """A HOME whose lock file the client may not open: as root, the client runs as nobody and the
    lock file is root's with mode 0600; otherwise the lock file has mode 0000. Returns the
    command prefix that runs a program as that user, the HOME and the lock file."""
    import shutil
    import tempfile

    base = Path(tempfile.mkdtemp(prefix="ostrel-lock-"))
    try:
        base.chmod(0o755)
        home = base / "home"
        home.mkdir()
        (base / "tmp").mkdir()
        shutil.copy(sandbox.env["SSL_CERT_FILE"], base / "ca.pem")
        (base / "ca.pem").chmod(0o644)
        write_config(home, {"default": sandbox_account(sandbox, "docker", python_path="")})
        lock = home / ".ostrel" / "configuration.lock"
        prefix = []
        if os.geteuid() == 0:
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
            for path in [home, base / "tmp", *home.rglob("*")]:
                os.chown(path, 65534, 65534)
        lock.touch(mode=0o600 if prefix else 0o000)
        lock.chmod(0o600 if prefix else 0o000)
        yield prefix, home, lock, {"HOME": home, "TMPDIR": base / "tmp",
                                   **{key: base / "ca.pem" for key in CA_VARIABLES}}
    finally:
        shutil.rmtree(base, ignore_errors=True)


CA_VARIABLES = ("SSL_CERT_FILE", "CURL_CA_BUNDLE", "PIP_CERT", "REQUESTS_CA_BUNDLE")


def test_a_lock_file_the_client_may_not_open_is_replaced_and_then_used(ostrel_cli, client_env,
                                                                       sandbox, foreign_lock):
    prefix, home, lock, env = foreign_lock
    names = [f"account-{n}" for n in range(8)]
    answers = f"y\n{sandbox.host}\n{sandbox.email}\n{sandbox.token}\ndocker\nn\n"
    runs = [subprocess.Popen([*prefix, ostrel_cli, "configure", "--name", name],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=client_env(env), cwd=home) for name in names]
    for run in runs:
        run.stdin.write(answers)
        run.stdin.close()
    for name, run in zip(names, runs):
        status, out, err = finish(run)
        assert status == 0, (name, out, err)
    account = sandbox_account(sandbox, "docker", python_path="")
    assert config_file(home).read_text() == config_text(
        {name: account for name in ["default", *names]})
    info = lock.stat()
    assert (info.st_uid, info.st_mode & 0o777) == (home.stat().st_uid, 0o600)


def test_a_lock_file_that_can_neither_be_opened_nor_replaced_ends_the_run(ostrel_cli, client_env,
                                                                          foreign_lock):
    prefix, home, lock, env = foreign_lock
    folder = lock.parent
    folder.chmod(0o555)  # nothing in it may be replaced
    before = config_file(home).read_bytes()
    result = subprocess.run([*prefix, ostrel_cli, "configure", "switch-account"], input="default\n",
                            capture_output=True, text=True, env=client_env(env), cwd=home,
                            timeout=60)
    folder.chmod(0o755)
    assert result.returncode == 1, result.stdout
    assert result.stdout.startswith(f"Exiting because of an error: the lock file {lock} ")
    assert config_file(home).read_bytes() == before


def test_a_configure_left_at_a_prompt_holds_up_no_other(spawn, cli, sandbox, home, write_config):
    account = sandbox_account(sandbox, "docker", python_path="")
    write_config(home, {"default": account})
    waiting = spawn("configure", "--name", "alpha")
    waiting.expect_exact("Do you want to create it now?")
    # Another account is configured, and listed, while the first dialogue waits for its answer.
    other = cli("configure", "--name", "beta",
                input=f"y\n{sandbox.host}\n{sandbox.email}\n{sandbox.token}\ndocker\nn\n",
                timeout=40)
    assert other.returncode == 0, other.stdout + other.stderr
    assert "Waiting" not in other.stderr
    waiting.send("y\r")
    for question, answer in [("development environment", sandbox.host),
                             ("email address", sandbox.email), ("token", sandbox.token)]:
        waiting.expect_exact(question)
        waiting.send(answer + "\r")
    waiting.expect_exact("isolation mode")
    waiting.send("\r")  # docker, the mode of "default"
    waiting.expect_exact("as the active account?")
    waiting.send("n\r")
    waiting.expect_exact("The CLI is now ready to be used")
    waiting.expect(pexpect.EOF)
    waiting.close()
    assert waiting.exitstatus == 0
    # The dialogue that began first wrote last, over the file as the other run left it.
    assert config_file(home).read_text() == config_text(
        {name: account for name in ["default", "alpha", "beta"]})
