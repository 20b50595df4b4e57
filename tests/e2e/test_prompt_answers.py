"""What the prompts refuse, and what a log of piped answers shows: a refused answer may be a
secret meant for another question, so it is never repeated; the fatal line of input that ends
starts a line of its own."""

import os
import subprocess

import pexpect
import pytest

from fixtures.helpers import config_text, git_repo, sandbox_account

ENV_Q = "Please supply the development environment"
DEV_Q = "Please supply the email address your development account is registered on"
TOKEN_Q = "Please supply the token for your development account"
MODE_Q = "Please select the isolation mode you want to use:"
CREATE_Q = "The provided account (ci) does not exist. Do you want to create it now?"
ACTIVE_Q = "Do you want to set ci as the active account?"
READY = "The CLI is now ready to be used for development on the OSTREL platform"
FATAL = "Exiting because of an error: "
SORRY = "Sorry, your reply was invalid: "
HOST_ONLY = SORRY + "enter the host name only, e.g. dev.example.org"


def config_file(home):
    return home / ".ostrel" / "configuration"


def account(sandbox, **values):
    return {**sandbox_account(sandbox, "docker", python_path=""), **values}


def run_bytes(ostrel_cli, client_env, home, args, data):
    """Runs the client with `data` (bytes) on standard input; returns (status, stdout bytes)."""
    result = subprocess.run([ostrel_cli, *args], input=data, env=client_env(), cwd=str(home),
                            capture_output=True, timeout=60)
    return result.returncode, result.stdout + result.stderr


@pytest.mark.parametrize("typed", ["https://dev.example.org/", "dev.example.org/", "http://x"])
def test_an_environment_typed_as_an_address_is_refused_and_asked_again(cli, sandbox, home, typed):
    answers = f"{typed}\n{sandbox.host}\n{sandbox.email}\n{sandbox.token}\ndocker\n"
    result = cli("configure", "--name", "ci", input=answers)
    assert result.returncode == 0, result.stdout
    assert result.stdout.count(HOST_ONLY) == 1
    assert config_file(home).read_text() == config_text({"ci": account(sandbox)}, active="ci")


@pytest.mark.parametrize("refused_at, typed, refusal", [
    (ENV_Q, b"https://dev.example.org/\n", HOST_ONLY),
    (DEV_Q, b"m\xe9@example.test\r", SORRY + "the answer is not valid UTF-8 text"),
], ids=["address", "not-utf8"])
def test_a_refused_answer_on_a_terminal_is_asked_again(spawn, sandbox, home, refused_at, typed,
                                                       refusal):
    child = spawn("configure", "--name", "ci", codec_errors="replace")  # the typing is echoed
    for question, answer in [(ENV_Q, sandbox.host), (DEV_Q, sandbox.email),
                             (TOKEN_Q, sandbox.token)]:
        child.expect_exact(question)
        if question == refused_at:
            os.write(child.child_fd, typed)
            child.expect_exact(refusal)
            child.expect_exact(question)
        child.sendline(answer)
    child.expect_exact(MODE_Q)
    child.send("j\r")
    child.expect_exact(READY)
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0
    assert config_file(home).read_text() == config_text({"ci": account(sandbox)}, active="ci")


def test_readme_piped_example_with_an_existing_file(cli, sandbox, home, write_config):
    """With a file, the first line answers the creation question and the last one the question
    about the active account."""
    default = account(sandbox, ostrel_token="stored-token-1")
    write_config(home, {"default": default})
    answers = f"y\n{sandbox.host}\n{sandbox.email}\n{sandbox.token}\ndocker\ny\n"
    result = cli("configure", "--name", "ci", input=answers)
    assert result.returncode == 0, result.stdout
    lines = result.stdout.splitlines()
    assert f"? {CREATE_Q} (Y/n) Yes" in lines
    assert f"? {ACTIVE_Q} (Y/n) Yes" in lines
    assert sandbox.token not in result.stdout
    assert config_file(home).read_text() == config_text(
        {"default": default, "ci": account(sandbox)}, active="ci")


def test_shifted_piped_answers_never_show_the_token(cli, sandbox, home, write_config):
    """The answers of a first run fed to a machine that already has a file: every line lands on
    the yes/no question, which refuses it without repeating it."""
    path = write_config(home, {"default": account(sandbox, ostrel_token="stored-token-1")})
    before = path.read_bytes()
    secret = "tok-" + "9f3c" * 8
    result = cli("configure", "--name", "ci",
                 input=f"{sandbox.host}\n{sandbox.email}\n{secret}\ndocker\n")
    assert result.returncode == 1
    output = result.stdout + result.stderr
    assert secret not in output and "9f3c" not in output
    assert sandbox.email not in output
    lines = result.stdout.splitlines()
    assert lines.count(f"? {CREATE_Q} (Y/n) ") == 5
    assert lines.count(SORRY + "answer y or n") == 4
    assert lines[-1] == FATAL + f'no answer to "{CREATE_Q}": end of input'
    assert path.read_bytes() == before


def test_a_token_shifted_onto_the_email_question_is_not_shown(cli, sandbox, home):
    """An empty e-mail line (a script's unset variable) is refused; the next line, the token,
    then answers the e-mail question, which would otherwise show its answer."""
    secret = "tok-" + "7e2d" * 8
    result = cli("configure", "--name", "ci", input=f"{sandbox.host}\n\n{secret}\ndocker\n")
    assert result.returncode == 1
    output = result.stdout + result.stderr
    assert secret not in output and "7e2d" not in output
    assert result.stdout.count(SORRY + "Value is required") == 1
    assert not config_file(home).exists()


def test_a_refused_choice_is_not_repeated(cli, sandbox, home):
    secret = "tok-" + "5e7d" * 8
    result = cli("configure", "--name", "ci",
                 input=f"{sandbox.host}\n{sandbox.email}\n{sandbox.token}\n{secret}\ndocker\n")
    assert result.returncode == 0, result.stdout
    assert secret not in result.stdout
    assert SORRY + "answer one of venv, docker (or its number)" in result.stdout.splitlines()


@pytest.mark.parametrize("field", ["environment", "email", "token", "folder"])
def test_piped_answers_that_are_not_utf8_fail_before_anything_is_written(
        ostrel_cli, client_env, sandbox, home, field):
    answers = {"environment": sandbox.host.encode(), "email": sandbox.email.encode(),
               "token": sandbox.token.encode(), "mode": b"venv", "folder": b"/usr/bin"}
    broken = {"environment": b"dev.caf\xe9.test", "email": b"m\xe9@example.test",
              "token": b"tok-\xff\xfe", "folder": b"/opt/py\xe9"}
    answers[field] = broken[field]
    questions = {"environment": ENV_Q, "email": DEV_Q, "token": TOKEN_Q,
                 "folder": "Please supply the path to your Python installation"}
    data = b"\n".join(answers[k] for k in ("environment", "email", "token", "mode", "folder"))
    status, output = run_bytes(ostrel_cli, client_env, home, ["configure"], data + b"\n")
    assert status == 1, output
    last = output.decode("utf-8", "replace").splitlines()[-1]
    assert last.startswith(FATAL + f'no valid answer to "{questions[field]}')
    assert last.endswith('": the answer is not valid UTF-8 text')
    assert broken[field] not in output
    assert not config_file(home).exists()


def test_input_that_ends_at_a_question_puts_the_error_on_a_line_of_its_own(cli, sandbox, home):
    result = cli("configure", input=f"{sandbox.host}\n")
    assert result.returncode == 1
    lines = result.stdout.splitlines()
    assert lines[-2] == f"? {DEV_Q}: [? for help] "
    assert lines[-1] == FATAL + f'no answer to "{DEV_Q}:": end of input'


def test_ctrl_d_at_a_question_puts_the_error_on_a_line_of_its_own(spawn, sandbox, home):
    child = spawn("configure")
    child.expect_exact(ENV_Q)
    child.send("\x04")
    child.expect_exact("\r\n" + FATAL + f'no answer to "{ENV_Q} (press enter to use default value):"')
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 1


def test_publish_confirmation_without_input_ends_its_line_first(sandbox, configured, cli, home):
    app = git_repo(home / "app", {"a.py": "", "ostrel.config.toml": 'python_version = "3.10"\n'},
                   tag="1.0")
    sandbox.add_app("demo")
    python = subprocess.run(["/usr/bin/python3", "-c",
                             "import sys; print(f'{sys.version_info[0]}.{sys.version_info[1]}')"],
                            capture_output=True, text=True, check=True).stdout.strip()
    if python == "3.10":
        pytest.skip("the local interpreter matches the app's version")
    result = cli("publish", "--registered-name", "demo", cwd=app, input="")
    assert result.returncode == 1
    lines = result.stdout.splitlines()
    assert lines[-2] == "? Do you want to continue anyway? (y/N) "
    assert lines[-1] == FATAL + 'no answer to "Do you want to continue anyway?": end of input'
