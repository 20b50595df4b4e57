"""The bash completion script, sourced in a real bash, completes commands and flags."""
import os
import shutil
import subprocess

import pytest


def script(binary, home, shell):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home)}
    result = subprocess.run([binary, "completion", shell], capture_output=True, text=True,
                            env=env, timeout=60)
    assert result.returncode == 0
    return result.stdout


def complete(path, words):
    """Completes the last of `words` the way bash does when the user presses tab."""
    line = " ".join(words)
    program = (
        f"source {path}\n"
        f"COMP_WORDS=({' '.join(repr(w) for w in words)})\n"
        f"COMP_CWORD={len(words) - 1}\n"
        f"COMP_LINE={line!r}\nCOMP_POINT={len(line)}\n"
        "_ostrel_cli\n"
        'printf "%s\\n" "${COMPREPLY[@]}"\n'
    )
    out = subprocess.run(["bash", "--norc", "-c", program], capture_output=True, text=True,
                         timeout=30)
    assert out.returncode == 0, out.stderr
    return [w for w in out.stdout.splitlines() if w]


@pytest.fixture
def bash_script(ostrel_cli, home, tmp_path):
    path = tmp_path / "ostrel-cli.bash"
    path.write_text(script(ostrel_cli, home, "bash"))
    return path


@pytest.mark.parametrize("words, expected", [
    (["ostrel-cli", "conf"], ["configure"]),
    (["ostrel-cli", "c"], ["check-system", "ci-install", "ci-publish", "ci-test", "clear",
                           "configure", "create-app"]),
    (["ostrel-cli", "configure", ""], ["delete-account", "list-accounts", "switch-account"]),
    (["ostrel-cli", "configure", "--na"], ["--name"]),
    (["ostrel-cli", "configure", "switch-account", "--h"], ["--help"]),
    (["ostrel-cli", "compl"], []),
])
def test_bash_completes_commands_and_flags(bash_script, words, expected):
    assert sorted(complete(bash_script, words)) == sorted(expected)


def test_bash_leaves_flag_values_to_file_completion(bash_script):
    assert complete(bash_script, ["ostrel-cli", "configure", "--name", ""]) == []


@pytest.mark.parametrize("shell, check", [("zsh", ["zsh", "-n"]), ("fish", ["fish", "--no-execute"])])
def test_other_shell_scripts_parse(ostrel_cli, home, tmp_path, shell, check):
    if shutil.which(shell) is None:
        pytest.skip(f"{shell} is not installed")
    path = tmp_path / f"script.{shell}"
    path.write_text(script(ostrel_cli, home, shell))
    assert subprocess.run(check + [str(path)], capture_output=True, timeout=30).returncode == 0
