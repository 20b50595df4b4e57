"""Each program the client runs leads a process group of its own: a stop reaches everything the
program started, and a program reading the terminal gets the terminal, as a shell's job does."""

import os
import signal
import subprocess

import pexpect

from local_app import make_app, mark_installed, wait_for
from test_foreground_children import alive, venv_creation


def test_a_stop_signal_ends_what_the_program_started_too(ostrel_cli, client_env, configured,
                                                         home, tmp_path):
    app = make_app(tmp_path / "bridge")
    mark_installed(home, "bridge")
    background, ready = tmp_path / "background", tmp_path / "ready"
    script = f"sleep 77 & echo $! > {background}; echo $$ > {ready}; wait; echo after"
    client = subprocess.Popen([ostrel_cli, "run", "--app-dir", str(app), "--", "sh", "-c", script],
                              env=client_env(), cwd=str(home), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              start_new_session=True, text=True)
    sleeper = None
    try:
        assert wait_for(lambda: ready.exists() and ready.read_text().strip() != "", timeout=60.0)
        sleeper = int(background.read_text())
        client.send_signal(signal.SIGTERM)
        assert client.wait(timeout=30) == -signal.SIGTERM
        assert "after" not in client.stdout.read()
        # The sleep, in the group of the program the client ran, ended with it.
        assert wait_for(lambda: not alive(sleeper), timeout=10.0)
    finally:
        if client.poll() is None:
            client.kill()
        if sleeper is not None and alive(sleeper):
            os.kill(sleeper, signal.SIGKILL)


def test_ctrl_c_reaches_a_step_that_does_not_hold_the_terminal(spawn, sandbox, home, stubs,
                                                              tmp_path):
    # The venv creation reads nothing: it runs in the background of the terminal, which sends
    # Ctrl-C to the client alone; the client passes it on and ends of it after the step.
    app = make_app(tmp_path / "bridge")
    (app / "requirements.txt").write_text("# ostrel==12.0.0\n")
    child = spawn(*venv_creation(sandbox, home, stubs, tmp_path), cwd=app)
    ready = tmp_path / "ready"
    assert wait_for(lambda: ready.exists() and ready.read_text() != "", timeout=60.0), child.before
    step = int(ready.read_text())
    child.sendintr()
    child.expect(pexpect.EOF, timeout=30)
    child.close()
    assert child.signalstatus == signal.SIGINT
    assert (tmp_path / "caught").read_text() == "SIGINT\n"
    assert not alive(step)


PROMPTING = ("import os\n"
             "print('foreground', os.tcgetpgrp(0) == os.getpgrp(), flush=True)\n"
             "print('got', input('answer: '), flush=True)\n"
             "print('again', input('answer: '), flush=True)\n")


def test_a_program_reading_the_terminal_gets_it_and_survives_ctrl_z(spawn, configured, home,
                                                                    tmp_path):
    app = make_app(tmp_path / "bridge")
    mark_installed(home, "bridge")
    child = spawn("run", "--app-dir", app, "--", "python3", "-c", PROMPTING)
    # In a group of its own it still reads keys: the terminal's foreground is its group's.
    child.expect_exact("foreground True")
    child.expect_exact("answer: ")
    child.sendline("first")
    child.expect_exact("got first")
    child.expect_exact("answer: ")
    # Ctrl-Z stops the program; the client stops with it where its shell can stop it, and
    # otherwise continues it: either way it goes on reading once continued.
    child.sendcontrol("z")
    child.sendline("second")
    child.expect_exact("again second", timeout=30)
    child.expect(pexpect.EOF, timeout=30)
    child.close()
    assert child.exitstatus == 0
