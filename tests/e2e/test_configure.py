"""configure: the account dialogue through a real terminal, and from piped input."""

import os
import stat

import pexpect
import pytest

from fixtures.helpers import config_text, sandbox_account

ENV_Q = "Please supply the development environment"
DEV_Q = "Please supply the email address your development account is registered on"
TOKEN_Q = "Please supply the token for your development account"
MODE_Q = "Please select the isolation mode you want to use:"
PYTHON_Q = "Please supply the path to your Python installation, e.g. C:\\Users\\<USER>\\AppData\\Local\\Programs\\Python\\Python37 (press enter to skip and keep current):"
KEEP = "(press enter to skip and keep current):"
VERIFYING = "Verifying credentials..."
READY = "The CLI is now ready to be used for development on the OSTREL platform"
NOT_REGISTERED = ("Exiting because of an error: the provided email address and token are not "
                  "registered at OSTREL. Please rerun the 'configure' command with valid credentials")
DOWN = "\x1b[B"


def config_file(home):
    return home / ".ostrel" / "configuration"


@pytest.fixture
def python_dir(tmp_path):
    """A folder holding an executable python3, first on the client's PATH."""
    folder = tmp_path / "pybin"
    folder.mkdir()
    (folder / "python3").symlink_to("/usr/bin/python3")
    return folder


@pytest.fixture
def path_env(python_dir):
    return {"PATH": f"{python_dir}:/usr/bin:/bin"}


def account(sandbox, **values):
    return {**sandbox_account(sandbox), **values}


def finish(child, status=0):
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == status, child.before


def answer_credentials(child, sandbox, env_offer, token=None, env_question=ENV_Q):
    """Answers the environment, e-mail and token prompts; `env_offer` is the shown default."""
    child.expect_exact(env_question)
    child.expect_exact(f"({env_offer})")
    child.sendline(sandbox.host)
    child.expect_exact(DEV_Q)
    child.sendline(sandbox.email)
    child.expect_exact(TOKEN_Q)
    child.sendline(sandbox.token if token is None else token)
    child.expect_exact(VERIFYING)


def test_first_run_offers_defaults_and_writes_one_active_account(spawn, sandbox, home, python_dir,
                                                                 path_env):
    child = spawn("configure", env=path_env)
    answer_credentials(child, sandbox, env_offer="cloud.ostrel.io",
                       env_question=f"{ENV_Q} (press enter to use default value):")
    child.expect_exact(MODE_Q)
    child.expect_exact("> venv")  # preselected
    child.send("\r")
    child.expect_exact(PYTHON_Q)
    child.expect_exact(f"({python_dir})")
    child.send("\r")
    child.expect_exact(READY)
    finish(child)

    path = config_file(home)
    assert path.read_text() == config_text(
        {"default": account(sandbox, python_path=str(python_dir))}, active="default", version=1)
    assert stat.S_IMODE(path.stat().st_mode) == 0o600
    # The credentials were proved with the headers of the credential check.
    verify = sandbox.requests(path="/api/verify/")
    assert len(verify) == 1
    headers = {k.lower(): v for k, v in verify[0]["headers"].items()}
    assert headers["x-ostrel-dev"] == sandbox.email


def test_first_run_with_name_offers_the_named_host_and_activates_it(spawn, sandbox, home,
                                                                    path_env):
    child = spawn("configure", "--name", "acme", env=path_env)
    answer_credentials(child, sandbox, env_offer="acme.ostrel.io")
    child.expect_exact(MODE_Q)
    child.send(DOWN + "\r")  # docker: no Python folder is asked
    child.expect_exact(READY)
    finish(child)
    assert PYTHON_Q not in child.before
    assert config_file(home).read_text() == config_text(
        {"acme": account(sandbox, isolation_mode="docker", python_path="")}, active="acme")


def test_new_named_account_is_seeded_from_default_and_needs_a_token(spawn, sandbox, home,
                                                                     write_config, python_dir):
    default = account(sandbox, python_path=str(python_dir), ostrel_token="stored-token-1234")
    write_config(home, {"default": default})

    child = spawn("configure", "--name", "work")
    child.expect_exact("The provided account (work) does not exist. Do you want to create it now?")
    child.send("\r")  # default yes
    child.expect_exact(f"{ENV_Q} {KEEP}")
    child.expect_exact("(work.ostrel.io)")
    child.sendline(sandbox.host)
    child.expect_exact(f"{DEV_Q} {KEEP}")
    child.expect_exact(f"({sandbox.email})")  # the user name of default
    child.send("\r")
    child.expect_exact(f"{TOKEN_Q}:")  # no token to keep
    child.send("\r")
    child.expect_exact("Sorry, your reply was invalid: value is required")
    child.expect_exact(TOKEN_Q)
    child.sendline(sandbox.token)
    child.expect_exact(VERIFYING)
    child.expect_exact(MODE_Q)
    child.expect_exact("> venv")  # the mode of default
    child.send("\r")
    child.expect_exact(f"({python_dir})")  # the Python folder of default
    child.send("\r")
    child.expect_exact("Do you want to set work as the active account?")
    child.sendline("n")
    child.expect_exact(READY)
    finish(child)
    assert config_file(home).read_text() == config_text(
        {"default": default, "work": account(sandbox, python_path=str(python_dir))},
        active="default")


def test_enter_keeps_stored_values_and_docker_empties_the_python_folder(spawn, sandbox, home,
                                                                       write_config):
    write_config(home, {"default": account(sandbox, python_path="/usr/bin")}, version=1)

    child = spawn("configure")
    child.expect_exact(f"{ENV_Q} {KEEP}")
    child.expect_exact(f"({sandbox.host})")
    child.send("\r")
    child.expect_exact(f"{DEV_Q} {KEEP}")
    child.send("\r")
    child.expect_exact(f"{TOKEN_Q} {KEEP}")
    child.send("\r")  # keeps the stored token
    child.expect_exact(VERIFYING)
    child.expect_exact(MODE_Q)
    child.send("j\r")
    child.expect_exact(READY)
    finish(child)
    assert config_file(home).read_text() == config_text(
        {"default": account(sandbox, isolation_mode="docker", python_path="")})


def test_folder_without_python_is_refused_and_asked_again(spawn, sandbox, home, python_dir,
                                                          path_env, tmp_path):
    child = spawn("configure", env=path_env)
    answer_credentials(child, sandbox, env_offer="cloud.ostrel.io")
    child.expect_exact(MODE_Q)
    child.send("\r")
    child.expect_exact(PYTHON_Q)
    child.sendline(str(tmp_path))
    child.expect_exact(f"Sorry, your reply was invalid: unable to find python at {tmp_path}")
    child.expect_exact(PYTHON_Q)
    child.sendline(str(python_dir))
    child.expect_exact(READY)
    finish(child)
    assert f'python_path = "{python_dir}"' in config_file(home).read_text()


def test_wrong_token_leaves_the_file_unchanged_and_asks_nothing_more(spawn, sandbox, home,
                                                                     write_config):
    path = write_config(home, {"default": account(sandbox), "work": account(sandbox)},
                        active="work", version=3)
    before = path.read_bytes()

    child = spawn("configure")
    answer_credentials(child, sandbox, env_offer=sandbox.host, token="not-the-token")
    child.expect_exact(NOT_REGISTERED)
    finish(child, status=1)
    assert MODE_Q not in child.before
    assert path.read_bytes() == before


@pytest.mark.parametrize("stage", ["token", "mode", "active"])
def test_ctrl_c_fails_with_interrupt_and_leaves_the_file_unchanged(spawn, sandbox, home,
                                                                   write_config, stage):
    path = write_config(home, {"default": account(sandbox), "work": account(sandbox)})
    before = path.read_bytes()

    child = spawn("configure", "--name", "work")
    child.expect_exact(ENV_Q)
    child.send("\r")
    child.expect_exact(DEV_Q)
    child.send("\r")
    child.expect_exact(TOKEN_Q)
    if stage != "token":
        child.send("\r")
        child.expect_exact(MODE_Q)
    if stage == "active":
        child.send("\r")
        child.expect_exact(PYTHON_Q)
        child.send("\r")
        child.expect_exact("Do you want to set work as the active account?")
    child.send("\x03")
    child.expect_exact("Exiting because of an error: interrupt")
    finish(child, status=1)
    assert path.read_bytes() == before


def test_refusing_to_create_a_missing_account_aborts(spawn, sandbox, home, write_config):
    path = write_config(home, {"default": account(sandbox)})
    before = path.read_bytes()
    child = spawn("configure", "--name", "other")
    child.expect_exact("The provided account (other) does not exist. Do you want to create it now?")
    child.sendline("n")
    child.expect_exact("Exiting because of an error: configure aborted by user")
    finish(child, status=1)
    assert path.read_bytes() == before


def test_piped_answers_configure_an_account(cli, sandbox, home, path_env):
    answers = f"{sandbox.host}\n{sandbox.email}\n{sandbox.token}\ndocker\n"
    result = cli("configure", "--name", "ci", input=answers, env=path_env)
    assert result.returncode == 0, result.stdout + result.stderr
    assert READY in result.stdout
    assert sandbox.token not in result.stdout
    assert config_file(home).read_text() == config_text(
        {"ci": account(sandbox, isolation_mode="docker", python_path="")}, active="ci")


def test_piped_input_ending_early_fails_clearly_and_writes_nothing(cli, sandbox, home):
    result = cli("configure", input=f"{sandbox.host}\n")
    assert result.returncode == 1
    assert f'Exiting because of an error: no answer to "{DEV_Q}:": end of input' in result.stdout
    assert not config_file(home).exists()


def test_positional_arguments_are_refused(cli, home):
    result = cli("configure", "extra")
    assert result.returncode == 1
    assert ("Exiting because of an error: 'configure' does not take positional arguments"
            in result.stdout)
    assert not config_file(home).exists()
