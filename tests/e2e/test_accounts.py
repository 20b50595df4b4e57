"""configure list-accounts, switch-account and delete-account."""

import subprocess
import sys

import pexpect
import pytest

from fixtures.helpers import config_text

SELECT_Q = "Please select the account:"
ONLY_WARNING = ("WARNING: the account you are deleting was the only configured account. Run "
                "`ostrel-cli configure [--name]` to create a new configuration account.")
ACTIVE_WARNING = ("WARNING: the account you are deleting was set as currently active. The active "
                  "account will be set to 'default'.")
TOKEN_40 = "0123456789abcdefghijklmnopqrstuvwxyzWXYZ"


def config_file(home):
    return home / ".ostrel" / "configuration"


def acct(env="dev.ostrel.test", dev="me@example.test", token="tok-123456", mode="venv",
         python="/usr/bin"):
    return {"isolation_mode": mode, "python_path": python, "ostrel_env": env, "ostrel_dev": dev,
            "ostrel_token": token}


def table_rows(stdout):
    """The cells of each line of a text table whose cells are joined by " | "."""
    return [[cell.strip() for cell in line.split(" | ")] for line in stdout.splitlines()
            if " | " in line]


def test_list_accounts_shows_masked_tokens_and_the_active_marker(cli, home, write_config):
    write_config(home, {
        "default": acct(token=TOKEN_40),
        "work": acct(env="work.ostrel.test", dev="w@example.test", token="abcd", mode="docker",
                     python=""),
        "home": acct(token=""),
    }, active="work")
    result = cli("configure", "list-accounts")
    assert result.returncode == 0, result.stdout
    rows = table_rows(result.stdout)
    assert rows[0] == ["Account", "Environment", "Username", "Token", "Isolation Mode",
                       "Python Path"]
    by_name = {row[0]: row for row in rows[1:]}
    assert by_name == {
        "default": ["default", "dev.ostrel.test", "me@example.test", "*" * 36 + "WXYZ", "venv",
                    "/usr/bin"],
        "work (currently active)": ["work (currently active)", "work.ostrel.test",
                                    "w@example.test", "****", "docker", ""],
        "home": ["home", "dev.ostrel.test", "me@example.test", "", "venv", "/usr/bin"],
    }
    assert result.stdout.count("(currently active)") == 1
    assert TOKEN_40 not in result.stdout


def test_list_accounts_fails_when_the_table_cannot_be_written(ostrel_cli, client_env, home,
                                                                write_config):
    write_config(home, {"default": acct()})
    with open("/dev/full", "w") as full:
        result = subprocess.run([ostrel_cli, "configure", "list-accounts"], stdout=full,
                                stderr=subprocess.PIPE, env=client_env(None), cwd=home,
                                timeout=60)
    # The command's own error went to the full output too: nothing on standard error.
    assert (result.returncode, result.stderr) == (1, b"")


def test_configure_refuses_a_name_the_file_could_not_hold(ostrel_cli, client_env, home,
                                                           write_config):
    write_config(home, {"default": acct()})
    before = config_file(home).read_bytes()
    result = subprocess.run([ostrel_cli, "configure", "--name", b"bad\xffname"], input=b"",
                            capture_output=True, env=client_env(None), cwd=home, timeout=60)
    assert result.returncode == 1
    assert result.stdout == b"Exiting because of an error: the account name is not valid UTF-8\n"
    assert config_file(home).read_bytes() == before


@pytest.mark.parametrize("command", ["list-accounts", "switch-account", "delete-account"])
def test_account_commands_need_the_file_and_refuse_arguments(cli, home, command):
    missing = cli("configure", command)
    assert missing.returncode == 1
    assert missing.stdout.startswith("Exiting because of an error: ")
    assert "configuration" in missing.stdout

    extra = cli("configure", command, "work")
    assert extra.returncode == 1
    assert (f"Exiting because of an error: 'configure {command}' does not take positional "
            "arguments") in extra.stdout


@pytest.mark.parametrize("case", [
    # (accounts, active, deleted, expected accounts left, expected active, warning)
    ("only account", ["default"], "default", "default", [], "", ONLY_WARNING),
    ("active account", ["default", "home", "work"], "work", "work", ["default", "home"],
     "default", ACTIVE_WARNING),
    ("active default", ["default", "work"], "default", "default", ["work"], "default",
     ACTIVE_WARNING),
    ("non-active account", ["default", "work"], "default", "work", ["default"], "default", None),
], ids=lambda case: case[0])
def test_delete_account_rules(cli, home, write_config, case):
    _, names, active, deleted, left, new_active, warning = case
    accounts = {name: acct(env=f"{name}.ostrel.test") for name in names}
    write_config(home, accounts, active=active, version=2)

    result = cli("configure", "delete-account", input=f"{deleted}\ny\n")
    assert result.returncode == 0, result.stdout
    assert ("Are you sure you want to delete '" + deleted + "' as configured account? This will "
            "not delete your account from the environment it is registered on!") in result.stdout
    for text in (ONLY_WARNING, ACTIVE_WARNING):
        assert (text in result.stdout) == (text == warning)
    assert result.stdout.rstrip().endswith(f"Successfully deleted '{deleted}'")
    assert config_file(home).read_text() == config_text(
        {name: accounts[name] for name in left}, active=new_active, version=1)


def test_delete_confirmation_defaults_to_no(spawn, home, write_config):
    path = write_config(home, {"default": acct(), "work": acct()})
    before = path.read_bytes()
    child = spawn("configure", "delete-account")
    child.expect_exact(SELECT_Q)
    child.send("j\r")
    child.expect_exact("Are you sure you want to delete 'work' as configured account?")
    child.expect_exact("(y/N)")
    child.send("\r")
    child.expect_exact("Exiting because of an error: account deletion was aborted by the user")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 1
    assert path.read_bytes() == before


def test_switch_account_with_arrow_keys_writes_version_1(spawn, home, write_config):
    accounts = {"default": acct(), "work": acct(env="work.ostrel.test")}
    path = write_config(home, accounts, active="default", version=7)
    child = spawn("configure", "switch-account")
    child.expect_exact(SELECT_Q)
    child.send("\x1b[B\r")
    child.expect_exact("Successfully switched to 'work'")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0
    assert path.read_text() == config_text(accounts, active="work", version=1)


def test_switch_to_the_active_account_still_rewrites_the_file(cli, home, write_config):
    accounts = {"default": acct()}
    path = write_config(home, accounts, active="default", version=4)
    result = cli("configure", "switch-account", input="\n")
    assert result.returncode == 0, result.stdout
    assert "Successfully switched to 'default'" in result.stdout
    assert path.read_text() == config_text(accounts, active="default", version=1)


@pytest.mark.parametrize("command", ["switch-account", "delete-account"])
def test_selecting_from_no_accounts_fails(cli, home, write_config, command):
    path = write_config(home, {}, active="")
    before = path.read_bytes()
    result = cli("configure", command, input="\n")
    assert result.returncode == 1
    assert "Exiting because of an error: please provide options to select from" in result.stdout
    assert path.read_bytes() == before


def test_ctrl_c_at_the_account_choice_changes_nothing(spawn, home, write_config):
    path = write_config(home, {"default": acct(), "work": acct()})
    before = path.read_bytes()
    child = spawn("configure", "switch-account")
    child.expect_exact(SELECT_Q)
    child.send("\x03")
    child.expect_exact("Exiting because of an error: interrupt")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 1
    assert path.read_bytes() == before


HOSTILE = "evil\x1b]0;retitled\x07\x1b[2J"
HOSTILE_SHOWN = "evil\\x1b]0;retitled\\x07\\x1b[2J"


@pytest.mark.parametrize("command, answers, done", [
    ("switch-account", "2\n", "Successfully switched to"),
    ("delete-account", "2\ny\n", "Successfully deleted"),
])
def test_account_menus_show_the_control_characters_of_names(cli, home, write_config, command,
                                                            answers, done):
    write_config(home, {"default": acct(), HOSTILE: acct()})
    result = cli("configure", command, input=answers)
    assert result.returncode == 0, result.stdout
    assert "\x1b" not in result.stdout and "\x07" not in result.stdout
    assert f"[default, {HOSTILE_SHOWN}]" in result.stdout
    assert f"{done} '{HOSTILE_SHOWN}'" in result.stdout
    # The file keeps the name itself.
    if command == "switch-account":
        assert config_file(home).read_text() == config_text(
            {"default": acct(), HOSTILE: acct()}, active=HOSTILE)
    else:
        assert config_file(home).read_text() == config_text({"default": acct()})


def test_account_menu_on_a_terminal_shows_the_control_characters_of_names(spawn, home,
                                                                           write_config):
    write_config(home, {"default": acct(), HOSTILE: acct()})
    child = spawn("configure", "switch-account")
    child.expect_exact(SELECT_Q)
    child.expect_exact("  " + HOSTILE_SHOWN + "\r\n")  # the menu's second line
    shown = child.before + child.after
    child.send("\x1b[B\r")
    child.expect_exact(f"Successfully switched to '{HOSTILE_SHOWN}'")
    shown += child.before
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0
    assert "\x1b]0;" not in shown + child.before


def test_list_accounts_writes_a_wide_table_row_by_row(ostrel_cli, client_env, home,
                                                      write_config):
    wide = "w" * (256 * 1024)
    accounts = {f"account-{n:04}": {} for n in range(2000)}
    accounts[wide] = {}
    write_config(home, accounts, active="")
    # Every line is as long as the widest cell of each column: the empty cells are padded to
    # their headers' widths.
    line = len(wide) + len(" | Environment | Username | Token | Isolation Mode | Python Path\n")
    # The client's output is counted as it comes, and its peak memory measured, by a program
    # of its own whose only child it is.
    probe = ("import resource, subprocess, sys\n"
             "run = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE)\n"
             "size = lines = 0\n"
             "for chunk in iter(lambda: run.stdout.read(1 << 20), b''):\n"
             "    size += len(chunk)\n"
             "    lines += chunk.count(b'\\n')\n"
             "print(run.wait(), size, lines, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    result = subprocess.run([sys.executable, "-c", probe, ostrel_cli, "configure", "list-accounts"],
                            capture_output=True, text=True, env=client_env(None), cwd=home,
                            timeout=300)
    status, size, lines, peak_kib = map(int, result.stdout.split())
    assert (status, lines, size) == (0, 2002, 2002 * line)
    # The table is 500 MiB long; one row of it is 256 KiB.
    assert peak_kib < 200 * 1024
