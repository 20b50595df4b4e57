"""The legacy two-file layout is converted once, before anything else, and the configuration
file is replaced atomically."""
import json
import os
import random
import signal
import subprocess
import time
import tomllib

LEGACY_CONFIGURATION = '[default]\nisolation_mode = "venv"\npython_path = "/usr/bin"\n' \
                       '[other]\nisolation_mode = "docker"\n'
LEGACY_CREDENTIALS = '[default]\nostrel_environment = "dev.example.test"\n' \
                     'ostrel_dev = "me@example.test"\nostrel_token = "secret-token"\n' \
                     '[other]\nostrel_environment = "other.example.test"\n' \
                     'ostrel_token = "other-token"\n'
# Every profile becomes an account of the same name; default stays active.
CONVERTED = ('version = 1\nactive = "default"\n\n[accounts]\n  [accounts.default]\n'
             '    isolation_mode = "venv"\n    python_path = "/usr/bin"\n'
             '    ostrel_env = "dev.example.test"\n    ostrel_dev = "me@example.test"\n'
             '    ostrel_token = "secret-token"\n'
             '  [accounts.other]\n'
             '    isolation_mode = "docker"\n    python_path = ""\n'
             '    ostrel_env = "other.example.test"\n    ostrel_dev = ""\n'
             '    ostrel_token = "other-token"\n')
NOTICES = (
    "INFO: From now on the cli works with a single configuration file instead of both a "
    "credentials file and a configuration file\n"
    "INFO: The credentials file is found on your machine. Its content will be copied to the "
    "configuration file.\n"
    "INFO: \n"
    "INFO: The contents of the credentials file have been successfully copied to the "
    "configuration file.\n"
    "INFO: You can find the file in the '.ostrel' folder in the user home directory.\n"
    "INFO: \n"
    "INFO: The credentials file has successfully been deleted.\n"
    "\n"
)


def env_for(home):
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home)}


def run(binary, home, *args):
    return subprocess.run([binary, *args], capture_output=True, text=True, env=env_for(home),
                          timeout=60)


def legacy_layout(home):
    folder = home / ".ostrel"
    folder.mkdir(exist_ok=True)
    (folder / "configuration").write_text(LEGACY_CONFIGURATION)
    (folder / "credentials").write_text(LEGACY_CREDENTIALS)
    return folder


def test_migration_runs_once_even_for_help(ostrel_cli, home):
    folder = legacy_layout(home)
    (folder / "configuration").chmod(0o644)
    first = run(ostrel_cli, home, "--help")
    assert first.returncode == 0
    assert first.stdout.startswith(NOTICES + "This command-line interface")
    assert (folder / "configuration").read_text() == CONVERTED
    assert (folder / "configuration").stat().st_mode & 0o777 == 0o600
    assert not (folder / "credentials").exists()
    assert sorted(p.name for p in folder.iterdir()) == ["configuration", "configuration.lock"]

    second = run(ostrel_cli, home, "aps")
    assert "INFO:" not in second.stdout
    assert (folder / "configuration").read_text() == CONVERTED


def test_migration_notices_leave_a_json_document_alone(ostrel_cli, home):
    legacy_layout(home)
    result = run(ostrel_cli, home, "configure", "list-accounts", "--json")
    assert result.returncode == 0, result.stderr
    assert result.stderr == NOTICES
    assert [a["name"] for a in json.loads(result.stdout)] == ["default", "other"]


def test_a_failed_migration_under_json_leaves_standard_output_empty(ostrel_cli, home):
    folder = legacy_layout(home)
    (folder / "credentials").write_text("[default]\nostrel_token = \n")  # not TOML
    result = run(ostrel_cli, home, "configure", "list-accounts", "--json")
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr.splitlines()[-1].startswith("Exiting because of an error: toml: ")


def test_first_runs_started_together_convert_once_and_all_succeed(ostrel_cli, home):
    for trial in range(5):
        folder = legacy_layout(home)
        runs = [subprocess.Popen([ostrel_cli, "--help"], env=env_for(home), text=True,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                for _ in range(3)]
        results = [(run.communicate(timeout=60), run.returncode) for run in runs]
        assert [status for _, status in results] == [0, 0, 0], (trial, results)
        outputs = [out for (out, _), _ in results]
        assert sum(out.startswith(NOTICES) for out in outputs) == 1, (trial, outputs)
        assert sum("INFO:" in out for out in outputs) == 1, (trial, outputs)
        assert (folder / "configuration").read_text() == CONVERTED
        assert not (folder / "credentials").exists()
        for leftover in folder.iterdir():
            leftover.unlink()


def test_credentials_alone_are_left_alone(ostrel_cli, home):
    folder = home / ".ostrel"
    folder.mkdir()
    (folder / "credentials").write_text(LEGACY_CREDENTIALS)
    result = run(ostrel_cli, home, "--help")
    assert result.returncode == 0 and "INFO:" not in result.stdout
    assert (folder / "credentials").read_text() == LEGACY_CREDENTIALS
    assert not (folder / "configuration").exists()


def test_every_legacy_profile_keeps_its_token(ostrel_cli, home):
    legacy_layout(home)
    assert run(ostrel_cli, home, "version").returncode == 0
    listed = run(ostrel_cli, home, "configure", "list-accounts")
    assert listed.returncode == 0, listed.stdout
    rows = {cells[0]: cells for cells in ([c.strip() for c in line.split(" | ")]
                                          for line in listed.stdout.splitlines() if " | " in line)}
    assert sorted(rows) == ["Account", "default (currently active)", "other"]
    assert rows["other"][1:4] == ["other.example.test", "", "*******oken"]  # other-token, masked


def test_stale_credentials_beside_a_current_configuration_are_left_alone(ostrel_cli, home):
    folder = home / ".ostrel"
    folder.mkdir()
    (folder / "configuration").write_text(CONVERTED)
    (folder / "credentials").write_text(LEGACY_CREDENTIALS)
    for args in (["--help"], ["configure", "list-accounts"]):
        result = run(ostrel_cli, home, *args)
        assert result.returncode == 0, result.stdout
        assert "INFO:" not in result.stdout and "Exiting" not in result.stdout
    assert "default (currently active)" in result.stdout
    assert (folder / "configuration").read_text() == CONVERTED
    assert (folder / "credentials").read_text() == LEGACY_CREDENTIALS


def test_killed_writers_never_leave_a_broken_configuration(ostrel_cli, home):
    """SIGKILL at random moments while the migration rewrites the file: the configuration is
    always either the old file or the whole new one."""
    rng = random.Random(20261216)
    outcomes = set()
    for _ in range(40):
        folder = legacy_layout(home)
        process = subprocess.Popen([ostrel_cli, "version"], env=env_for(home),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, 0.08))
        process.send_signal(signal.SIGKILL)
        process.wait()
        content = (folder / "configuration").read_text()
        assert content in (LEGACY_CONFIGURATION, CONVERTED)
        tomllib.loads(content)
        outcomes.add(content == CONVERTED)
        for leftover in folder.iterdir():
            leftover.unlink()
    # Not a timing assertion: only reports whether kills landed on both sides of the rename.
    print("outcomes seen:", outcomes)
