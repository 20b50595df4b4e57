"""publish and ci-publish for scripts: --dry-run (text and --json), --no-wait, and the upload line."""

import json
import os
import re

import pytest

from fixtures.helpers import git_repo, sandbox_account

FATAL = "Exiting because of an error: "
REPO_INFO = "INFO: Repository detected, respecting gitignore."
GITHUB = {"GITHUB_ACTIONS": "true", "GITHUB_ACTOR": "octo", "GITHUB_SHA": "f00d1234",
          "GITHUB_REF_NAME": "main", "GITHUB_REF_TYPE": "branch",
          "GITHUB_SERVER_URL": "https://github.test", "GITHUB_REPOSITORY": "team/app",
          "GITHUB_RUN_ID": "7"}
GITHUB_CONTEXT = {"github_actions": {
    "github_actor": "octo", "github_sha": "f00d1234", "github_ref_name": "main",
    "github_workflow_url": "https://github.test/team/app/actions/runs/7"}}
APP_FILES = {"app.py": "print('hi')\n", "lib/util.py": "x = 1\n", "caf\u00e9.txt": "\u00e9",
             ".gitignore": "*.log\n", "venv/bin/python": ""}
PACKED = [(".gitignore", 6), ("app.py", 12), ("caf\u00e9.txt", 2), ("lib/util.py", 6)]


@pytest.fixture
def account(sandbox, home, write_config):
    """The sandbox user in docker mode (no local Python check); quick publications."""
    write_config(home, {"default": sandbox_account(sandbox, "docker")})
    sandbox.set_publish_steps(["VALIDATING"])


@pytest.fixture
def app(home):
    return git_repo(home / "app", APP_FILES, tag="1.0")


def ci_env(sandbox, **extra):
    env = {"OSTREL_ENV": sandbox.host, "OSTREL_DEV": sandbox.email, "OSTREL_TOKEN": sandbox.token}
    env.update(GITHUB)
    env.update(extra)
    return env


def test_dry_run_lists_what_would_be_published_and_sends_nothing(sandbox, account, app, cli, tmp):
    result = cli("publish", "--registered-name", "demo", "--dry-run", cwd=app)
    assert (result.returncode, result.stderr) == (0, ""), result.stdout
    out = result.stdout.splitlines()
    start = out.index(f"Would publish demo with tag 1.0 from {app}")
    assert REPO_INFO in out[:start]
    assert out[start + 1:-1] == [f"{size}\t{path}" for path, size in PACKED]
    totals = re.fullmatch(r"4 files, 26 bytes, archive (\d+) bytes", out[-1])
    assert totals and int(totals.group(1)) > 0, out[-1]
    assert sandbox.requests() == []
    assert list(tmp.iterdir()) == []


def test_dry_run_json_is_one_document_with_messages_on_standard_error(sandbox, account, app, cli,
                                                                      tmp):
    result = cli("publish", "--registered-name", "team.demo", "--dry-run", "--json", cwd=app)
    assert result.returncode == 0, result.stderr
    summary = json.loads(result.stdout)
    assert result.stdout.count("\n") == 1
    assert list(summary) == ["registered_name", "tag", "app_dir", "files", "file_bytes",
                             "archive_bytes"]
    assert summary["registered_name"] == "team.demo" and summary["tag"] == "1.0"
    assert summary["app_dir"] == str(app)
    assert summary["files"] == [{"path": path, "size": size} for path, size in PACKED]
    assert summary["file_bytes"] == 26 and summary["archive_bytes"] > 0
    assert REPO_INFO in result.stderr.splitlines()
    assert sandbox.requests() == []
    assert list(tmp.iterdir()) == []


def test_ci_publish_dry_run_json_adds_the_context_it_would_send(sandbox, app, cli, tmp):
    result = cli("ci-publish", "demo", "--dry-run", "--json", cwd=app, env=ci_env(sandbox))
    assert result.returncode == 0, result.stderr
    summary = json.loads(result.stdout)
    assert list(summary)[-1] == "context"
    assert summary["context"] == GITHUB_CONTEXT
    assert (summary["registered_name"], summary["tag"]) == ("demo", "f00d1234")
    assert summary["files"] == [{"path": path, "size": size} for path, size in PACKED]
    assert "ci-publish is currently running on Github Actions" in result.stderr.splitlines()
    assert sandbox.requests() == [], "no update check, no app lookup"
    assert list(tmp.iterdir()) == []


def test_ci_publish_dry_run_text(sandbox, app, cli, tmp):
    result = cli("ci-publish", "demo", "--dry-run", cwd=app,
                 env=ci_env(sandbox, GITHUB_REF_TYPE="tag", GITHUB_REF_NAME="v2"))
    assert result.returncode == 0, result.stdout
    out = result.stdout.splitlines()
    assert "ci-publish is currently running on Github Actions" in out
    assert out[-6] == f"Would publish demo with tag v2 from {app}"
    assert out[-1].startswith("4 files, 26 bytes, archive ")
    assert sandbox.requests() == []
    assert list(tmp.iterdir()) == []


@pytest.mark.parametrize("command, env, message", [
    (["publish", "--registered-name", "demo", "--app-dir", "{plain}", "--tag", "bad tag"], None,
     "tag should only contain letters, numbers, dots or hyphens"),
    (["ci-publish", "demo"], {"GITHUB_ACTIONS": "no"},
     "CI system is not supported. The following systems are supported: 'Azure Pipelines', "
     "'Github Actions', 'Gitlab CI/CD'"),
])
@pytest.mark.parametrize("json_mode", [False, True])
def test_a_failing_local_step_fails_the_dry_run_as_it_fails_a_publication(
        sandbox, account, app, cli, home, tmp, command, env, message, json_mode):
    plain = home / "plain"  # no repository, so no question about a differing git tag
    plain.mkdir()
    (plain / "a.py").write_text("")
    args = [a.format(plain=plain) for a in command] + ["--dry-run"]
    args += ["--json"] if json_mode else []
    result = cli(*args, cwd=app, env=ci_env(sandbox, **env) if env else None)
    assert result.returncode == 1
    fatal = FATAL + message + "\n"
    if json_mode:
        assert result.stdout == "" and result.stderr.endswith(fatal)
    else:
        assert result.stdout.endswith(fatal)
    assert sandbox.requests() == []
    assert list(tmp.iterdir()) == []


@pytest.mark.parametrize("command", [["publish", "--registered-name", "demo"], ["ci-publish", "demo"]])
def test_json_without_dry_run_is_refused_before_any_request(sandbox, account, app, cli, command):
    result = cli(*command, "--json", cwd=app, env=ci_env(sandbox))
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr == FATAL + "flag '--json' can only be used together with '--dry-run'\n"
    assert sandbox.requests() == []


@pytest.mark.parametrize("command, tag", [(["publish", "--registered-name", "demo"], "1.0"),
                                          (["ci-publish", "demo"], "f00d1234")])
def test_no_wait_ends_after_the_upload_without_polling(sandbox, account, app, cli, tmp, command,
                                                       tag):
    sandbox.add_app("demo")
    result = cli(*command, "--no-wait", cwd=app, env=ci_env(sandbox))
    assert result.returncode == 0, result.stdout
    assert result.stdout.splitlines()[-1] == \
        f"Publication of {tag} started; follow it with 'ostrel-cli apps'"
    assert "The app is currently being published." not in result.stdout
    assert len(sandbox.uploads()) == 1
    assert sandbox.requests(path=r"/api/app_versions/\d+/") == []
    assert list(tmp.iterdir()) == []


def big_app(home):
    """An app whose archive is about 6 MiB: random bytes do not compress."""
    return git_repo(home / "big", {"app.py": "", "blob.bin": os.urandom(6 * 1024 * 1024)},
                    tag="1.0")


def test_upload_line_is_drawn_on_a_terminal_and_cleared(sandbox, account, spawn, home, tmp):
    pexpect = pytest.importorskip("pexpect")
    app = big_app(home)
    sandbox.add_app("demo")
    sandbox.throttle_uploads(2 * 1024 * 1024)
    child = spawn("publish", "--registered-name", "demo", "--no-wait", cwd=app)
    child.expect(r"Uploading [0-9.]+ (B|KiB|MiB) of 6\.0 MiB \(([0-9]+)%, [0-9.]+ (B|KiB|MiB)/s\)",
                 timeout=60)
    assert int(child.match.group(2)) < 100
    child.expect_exact("Publication of 1.0 started; follow it with 'ostrel-cli apps'", timeout=120)
    drawn = child.before
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0
    last = drawn.rsplit("Uploading ", 1)[1]
    assert re.search(r"\r {20,}\r", last), "the line is cleared before the next output"
    assert len(sandbox.uploads()) == 1
    assert list(tmp.iterdir()) == []


def test_no_upload_line_off_a_terminal(sandbox, account, cli, home):
    app = git_repo(home / "app", {"blob.bin": os.urandom(512 * 1024)}, tag="1.0")
    sandbox.add_app("demo")
    sandbox.throttle_uploads(512 * 1024)
    result = cli("publish", "--registered-name", "demo", "--no-wait", cwd=app)
    assert result.returncode == 0, result.stdout
    assert "Uploading" not in result.stdout and "Uploading" not in result.stderr
    assert len(sandbox.uploads()) == 1
