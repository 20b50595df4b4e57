"""Runs that change the configuration file at the same time take turns on its lock file, so none
of their changes is lost; the temporary files of killed writes are cleared away."""

import fcntl
import subprocess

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
    pexpect = pytest.importorskip("pexpect")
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
