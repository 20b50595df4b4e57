"""The test fixtures themselves: configuration layout, stubs, git repositories, environment."""

import os
import subprocess

import pytest

from fixtures.helpers import config_text, git


def test_write_config_lays_the_file_out_as_the_client_does(home, write_config):
    accounts = {
        "work": {"isolation_mode": "docker", "ostrel_env": "e", "ostrel_dev": "d",
                 "ostrel_token": 't"\n\x01'},
        "my.account": {},
        "default": {"isolation_mode": "venv", "python_path": "/usr/bin"},
    }
    path = write_config(home, accounts, active="work")
    assert path == home / ".ostrel" / "configuration"
    assert path.read_text() == (
        'version = 1\nactive = "work"\n\n[accounts]\n'
        '  [accounts.default]\n    isolation_mode = "venv"\n    python_path = "/usr/bin"\n'
        '    ostrel_env = ""\n    ostrel_dev = ""\n    ostrel_token = ""\n'
        '  [accounts."my.account"]\n    isolation_mode = ""\n    python_path = ""\n'
        '    ostrel_env = ""\n    ostrel_dev = ""\n    ostrel_token = ""\n'
        '  [accounts.work]\n    isolation_mode = "docker"\n    python_path = ""\n'
        '    ostrel_env = "e"\n    ostrel_dev = "d"\n    ostrel_token = "t\\"\\n\\u0001"\n')
    assert oct(path.stat().st_mode & 0o777) == "0o600"
    assert config_text({}) == 'version = 1\nactive = "default"\n\n[accounts]\n'
    with pytest.raises(ValueError):
        config_text({"default": {"token": "x"}})


def test_configured_points_the_default_account_at_the_sandbox(configured, sandbox, home):
    text = (home / ".ostrel" / "configuration").read_text()
    assert f'ostrel_env = "{sandbox.host}"' in text
    assert f'ostrel_token = "{sandbox.token}"' in text
    assert configured["isolation_mode"] == "venv"


def test_stubs_record_argv_environment_and_directory(stubs, client_env, tmp_path):
    stubs.add("docker", exit_code=3, stdout="out\n", stderr="err\n")
    env = client_env({"EXTRA": "1"})
    result = subprocess.run(["docker", "run", "--rm", "a b"], env=env, cwd=tmp_path,
                            capture_output=True, text=True)
    assert (result.returncode, result.stdout, result.stderr) == (3, "out\n", "err\n")
    [call] = stubs.calls("docker")
    assert call["argv"] == ["docker", "run", "--rm", "a b"]
    assert call["args"] == ["run", "--rm", "a b"]
    assert call["cwd"] == str(tmp_path)
    assert call["env"]["EXTRA"] == "1"
    assert stubs.calls("pip") == []


def test_client_env_is_isolated_from_the_calling_environment(client_env, sandbox, home, tmp,
                                                             stubs, monkeypatch):
    monkeypatch.setenv("OSTREL_TOKEN", "leak")
    monkeypatch.setenv("GITHUB_ACTIONS", "true")
    monkeypatch.setenv("SSL_CERT_DIR", "/etc/ssl/certs")
    env = client_env({"OSTREL_ENV": "x", "LANG": None})
    assert env["HOME"] == str(home) and env["TMPDIR"] == str(tmp)
    assert env["PATH"].split(":")[0] == str(stubs.dir)
    assert env["https_proxy"] == env["HTTPS_PROXY"] == sandbox.proxy_url
    assert env["SSL_CERT_FILE"] == env["PIP_CERT"] == sandbox.ca_path
    assert env["OSTREL_ENV"] == "x"
    assert not {"OSTREL_TOKEN", "GITHUB_ACTIONS", "SSL_CERT_DIR", "LANG"} & set(env)


@pytest.mark.parametrize("annotated, kind", [(True, "tag"), (False, "commit")])
def test_git_repo_commits_files_and_tags_head(git_repo, tmp_path, annotated, kind):
    repo = git_repo(tmp_path / "app", {"app.py": "x = 1\n", "sub/data.bin": b"\x00\x01",
                                       "empty/": None}, tag="1.0.0", annotated=annotated)
    assert git(repo, "ls-files").split() == ["app.py", "sub/data.bin"]
    assert git(repo, "cat-file", "-t", "1.0.0").strip() == kind
    assert git(repo, "rev-parse", "--abbrev-ref", "HEAD").strip() == "main"
    assert (repo / "empty").is_dir()


def test_archives_read_back_with_tarfile_and_bsdtar(read_archive, bsdtar_list, archive_contents,
                                                    tmp_path):
    (tmp_path / "src").mkdir()
    (tmp_path / "src" / "a.txt").write_text("A")
    data = subprocess.run(["tar", "-czf", "-", "-C", str(tmp_path / "src"), "a.txt"],
                          capture_output=True, check=True).stdout
    assert [m.name for m in read_archive(data)] == ["a.txt"]
    assert bsdtar_list(data) == ["a.txt"]
    assert archive_contents(data) == {"a.txt": b"A"}
    with pytest.raises(subprocess.CalledProcessError):
        bsdtar_list(b"garbage")


def test_the_sandbox_runs_as_a_program_and_prints_the_client_environment(tmp_path):
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    child = subprocess.Popen(["/usr/bin/python3", "-m", "sandbox", "--port", "0", "--state",
                              str(tmp_path / "state")], cwd=repo, stdout=subprocess.PIPE, text=True)
    try:
        lines = []
        for line in child.stdout:
            lines.append(line.rstrip("\n"))
            if line.startswith("sandbox ready on 127.0.0.1:"):
                break
        port = lines[-1].rsplit(":", 1)[1]
        exported = dict(l[len("export "):].split("=", 1) for l in lines if l.startswith("export "))
        for key in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"):
            assert exported[key] == f"http://127.0.0.1:{port}"
        assert exported["SSL_CERT_FILE"] == exported["PIP_CERT"] == str(tmp_path / "state" / "ca.pem")
        probe = subprocess.run(["curl", "-sS", "--proxy", exported["http_proxy"], "-o", "/dev/null",
                                "-w", "%{http_code}", "http://probe.ostrel.io/"],
                               capture_output=True, text=True, timeout=30)
        assert probe.stdout == "200"
    finally:
        child.terminate()
        assert child.wait(timeout=60) == 0
