"""publish: tag settling, file selection, archive upload, monitoring and the temporary archive."""

import gzip
import io
import json
import os
import signal
import subprocess
import tarfile
import time

import pytest

from fixtures.helpers import archive_contents, git, git_repo, write_files

MONITOR_INFO = ("INFO: Encountered an error during monitoring of deployment. Use the `apps` "
                "command to see the current status of the deployment.")
REPO_INFO = "INFO: Repository detected, respecting gitignore."
VENV_INFO = ("INFO: Encountered virtual environment in app folder. The virtual environment folder "
             "is excluded from file upload")
FATAL = "Exiting because of an error: "
QUICK_STEPS = ["VALIDATING", "BUILDING"]


@pytest.fixture
def docker_account(docker_account, sandbox):
    """The sandbox user in docker mode: publish skips the local Python version check."""
    sandbox.set_publish_steps(QUICK_STEPS)
    return docker_account


def publish_bodies(sandbox):
    return [json.loads(r["body"]) for r in sandbox.requests(path=r"/api/apps/\d+/publish/")]


def lines(result):
    return result.stdout.splitlines()


def assert_in_order(output_lines, expected):
    at = 0
    for line in expected:
        assert line in output_lines[at:], f"{line!r} missing (in order) from {output_lines!r}"
        at = output_lines.index(line, at) + 1


def test_publishes_the_committed_files_at_the_annotated_tag(sandbox, docker_account, cli, home,
                                                           tmp, read_archive, bsdtar_list):
    app = git_repo(home / "app", {"app.py": "print('hi')\n", "lib/util.py": "x = 1\n",
                                  "venv/bin/python": "", ".gitignore": "*.log\n",
                                  "run.sh": "#!/bin/sh\n"}, tag="1.0")
    (app / "debug.log").write_text("ignored")
    (app / "untracked.py").write_text("not committed")
    os.chmod(app / "run.sh", 0o755)
    sandbox.add_app("demo")

    result = cli("publish", "--registered-name", "demo", cwd=app)

    assert result.returncode == 0, result.stdout
    assert_in_order(lines(result), [
        REPO_INFO, VENV_INFO, "The app is currently being published.",
        "Current step: validating", " SUCCESS  validating completed!",
        "Current step: building", " SUCCESS  building completed!"])
    assert "\x1b[" not in result.stdout, "no escape codes when stdout is not a terminal"
    assert publish_bodies(sandbox) == [{"tag": "1.0", "python_version": "3.7"}]
    [upload] = sandbox.uploads()
    members = read_archive(upload)
    assert [m.name for m in members] == [".gitignore", "app.py", "lib/util.py", "run.sh"]
    assert all(m.isfile() for m in members)
    run_sh = members[3]
    assert run_sh.mode == 0o755
    assert run_sh.mtime == round(os.stat(app / "run.sh").st_mtime)
    assert bsdtar_list(upload) == [".gitignore", "app.py", "lib/util.py", "run.sh"]
    assert list(tmp.iterdir()) == []


def test_registered_name_is_required_before_any_request(sandbox, docker_account, cli, home):
    result = cli("publish", cwd=home)
    assert result.returncode == 1
    assert lines(result) == [FATAL + "flag '--registered-name' is required"]
    assert sandbox.requests() == []


@pytest.mark.parametrize("args, expected_warnings, name, tag", [
    (["demo", "--tag", "1.0"], ["app_dir", "name"], "demo", "1.0"),
    (["demo", "--tag", "1.0", "--registered-name", "other"], ["app_dir"], "other", "1.0"),
    (["demo", "1.5", "--tag", "2.0"], ["app_dir", "name", "tag"], "demo", "1.5"),
])
def test_deprecated_positional_forms(sandbox, docker_account, cli, home, args, expected_warnings,
                                     name, tag):
    (home / "demo").mkdir()
    (home / "demo" / "main.py").write_text("")
    sandbox.add_app(name)
    result = cli("publish", *args, cwd=home)
    assert result.returncode == 0, result.stdout
    warnings = {
        "app_dir": "WARNING: providing <APPNAME> as an argument will be removed in the future. "
                   "Please provide the app directory using '--app-dir demo', or call the command "
                   "from within the app folder directly and omit 'demo' altogether.",
        "name": "WARNING: automatically setting the registered name to <APPNAME> will be removed "
                "in the future. Please provide the registered name explicitly using "
                "'--registered-name demo'.",
        "tag": f"WARNING: providing the <TAG> as an argument will be removed in the future. "
               f"Please provide the tag using '--tag {tag}'.",
    }
    printed = [line for line in lines(result) if line.startswith("WARNING: ")]
    assert printed == [warnings[key] for key in expected_warnings]
    assert publish_bodies(sandbox) == [{"tag": tag, "python_version": "3.7"}]
    assert [r["query"] for r in sandbox.requests(path=r"/api/apps/")] == [{"short_name": name}]


@pytest.mark.parametrize("setup, tag_args, message", [
    ("none", [], "the app folder is not a (valid) git repository. "
                 "Please provide an explicit tag using the flag '--tag'"),
    ("lightweight", [], "the app repository HEAD is not on an annotated tag. "
                        "Please provide an explicit tag using the flag '--tag'"),
    ("release_1", [], "tag should only contain letters, numbers, dots or hyphens"),
    ("none", ["--tag", "1.0 beta"], "tag should only contain letters, numbers, dots or hyphens"),
    ("none", ["--tag", "1" * 21], "tag should not be longer than 20 characters"),
])
def test_tag_errors_end_before_any_request(sandbox, docker_account, cli, home, tmp, setup,
                                           tag_args, message):
    app = home / "app"
    if setup == "none":
        app.mkdir()
        (app / "a.py").write_text("")
    else:
        git_repo(app, {"a.py": ""}, tag="1.0" if setup == "lightweight" else setup,
                 annotated=setup != "lightweight")
    result = cli("publish", "--registered-name", "demo", *tag_args, cwd=app)
    assert result.returncode == 1
    assert lines(result)[-1] == FATAL + message
    assert sandbox.requests() == []
    assert list(tmp.iterdir()) == []


def test_explicit_tag_without_repository_is_used(sandbox, docker_account, cli, home):
    (home / "app").mkdir()
    (home / "app" / "a.py").write_text("")
    sandbox.add_app("demo")
    result = cli("publish", "--registered-name", "demo", "--tag", "2.1", "--app-dir", "app",
                 cwd=home)
    assert result.returncode == 0, result.stdout
    assert "INFO: No repository detected, using filesystem." in lines(result)
    assert publish_bodies(sandbox) == [{"tag": "2.1", "python_version": "3.7"}]


@pytest.mark.parametrize("answer", ["n", "y"])
def test_tag_differing_from_git_tag_asks(sandbox, docker_account, spawn, home, answer):
    app = git_repo(home / "app", {"a.py": ""}, tag="2.0")
    sandbox.add_app("demo")
    child = spawn("publish", "--registered-name", "demo", "--tag", "2.1", cwd=app)
    child.expect_exact("the provided tag (2.1) differs from the app's Git tag (2.0). "
                       "Do you want to continue anyway?")
    child.sendline(answer)
    child.expect(pytest.importorskip("pexpect").EOF, timeout=60)
    child.close()
    if answer == "n":
        assert FATAL + "the provided tag (2.1) differs from the app's Git tag (2.0)" in child.before
        assert child.exitstatus == 1
        assert publish_bodies(sandbox) == []
    else:
        assert child.exitstatus == 0, child.before
        assert publish_bodies(sandbox) == [{"tag": "2.1", "python_version": "3.7"}]


def test_same_tag_as_git_does_not_ask(sandbox, docker_account, cli, home):
    app = git_repo(home / "app", {"a.py": ""}, tag="2.0")
    sandbox.add_app("demo")
    result = cli("publish", "--registered-name", "demo", "--tag", "2.0", cwd=app, input="")
    assert result.returncode == 0, result.stdout
    assert "Do you want to continue anyway?" not in result.stdout


def test_failed_step_ends_the_command_as_a_failed_publication(sandbox, docker_account, cli, home,
                                                              tmp):
    app = git_repo(home / "app", {"a.py": ""}, tag="1.0")
    sandbox.add_app("demo")
    sandbox.set_publish_steps(QUICK_STEPS, fail_at="BUILDING", fail_detail=["pip failed", "exit 1"])
    result = cli("publish", "--registered-name", "demo", cwd=app)
    assert result.returncode == 1
    assert_in_order(lines(result), [
        " SUCCESS  validating completed!", "Current step: building",
        "  ERROR   building completed with errors: pip failed, exit 1",
        FATAL + "publication of app failed"])
    assert lines(result)[-1] == FATAL + "publication of app failed"
    assert MONITOR_INFO not in lines(result)
    assert list(tmp.iterdir()) == []


@pytest.mark.parametrize("status", ["REJECTED", "cancelled"])
def test_failure_status_without_a_failed_step_ends_the_monitoring(sandbox, docker_account, cli,
                                                                  home, tmp, status):
    app = git_repo(home / "app", {"a.py": ""}, tag="1.0")
    sandbox.add_app("demo")
    sandbox.set_publish_steps(QUICK_STEPS, stop_status=status, stop_after=1)
    result = cli("publish", "--registered-name", "demo", cwd=app, timeout=30)
    assert result.returncode == 1
    assert_in_order(lines(result), [
        " SUCCESS  validating completed!",
        f"  ERROR   publication ended with status {status.lower()}",
        FATAL + "publication of app failed"])
    assert MONITOR_INFO not in lines(result)
    assert list(tmp.iterdir()) == []


def test_failed_monitoring_fetch_keeps_status_zero(sandbox, docker_account, cli, home, tmp):
    app = git_repo(home / "app", {"a.py": ""}, tag="1.0")
    sandbox.add_app("demo")
    sandbox.inject("GET", r"/api/app_versions/", status=404)
    result = cli("publish", "--registered-name", "demo", cwd=app)
    assert result.returncode == 0, result.stdout
    assert lines(result)[-1] == MONITOR_INFO
    assert list(tmp.iterdir()) == []


@pytest.mark.parametrize("fault, message", [
    ("unknown app", "App 'demo' not present in connected apps, use the 'apps' command to find out "
                    "which apps are connected to your account"),
    ("upload refused", "failed uploading tar"),
    ("missing file", None),
])
def test_fatal_errors_leave_no_temporary_archive(sandbox, docker_account, cli, home, tmp, fault,
                                                 message):
    app = git_repo(home / "app", {"a.py": "", "gone.py": ""}, tag="1.0")
    if fault != "unknown app":
        sandbox.add_app("demo")
    if fault == "upload refused":
        sandbox.inject("PUT", r"/uploads/", status=403, host="storage.ostrel.test")
    if fault == "missing file":
        (app / "gone.py").unlink()
        message = f"stat {app}/gone.py: no such file or directory"
    result = cli("publish", "--registered-name", "demo", cwd=app)
    assert result.returncode == 1
    assert lines(result)[-1] == FATAL + message
    assert list(tmp.iterdir()) == []


def wait_until(predicate, what, timeout=60):
    deadline = time.monotonic() + timeout
    while not predicate():
        assert time.monotonic() < deadline, f"{what} never happened"
        time.sleep(0.05)


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM])
def test_interruption_removes_the_temporary_archive(sandbox, docker_account, ostrel_cli,
                                                    client_env, home, tmp, sig):
    app = git_repo(home / "app", {"a.py": "x" * 100000}, tag="1.0")
    sandbox.add_app("demo")
    # Hold the first poll so that the run is interrupted while it follows the publication.
    held = sandbox.inject("GET", r"/api/app_versions/", delay=120)
    # The signal's default action, whatever the test run inherited (a script's background job
    # starts with SIGINT ignored).
    proc = subprocess.Popen(["/usr/bin/env", "--default-signal=INT,TERM", ostrel_cli, "publish",
                             "--registered-name", "demo"], cwd=app, env=client_env(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        wait_until(lambda: sandbox.requests(path=r"/api/app_versions/\d+/"), "the first poll")
        assert len(sandbox.uploads()) == 1
        assert [p.name for p in tmp.iterdir() if p.name.startswith("app-code-")] != []
        proc.send_signal(sig)
        proc.communicate(timeout=60)
    finally:
        held.release()
        if proc.poll() is None:
            proc.kill()
    assert proc.returncode == -sig
    assert list(tmp.iterdir()) == []


def test_an_ignored_interruption_leaves_the_archive_to_the_publication(sandbox, docker_account,
                                                                       ostrel_cli, client_env,
                                                                       home, tmp):
    """Started with SIGINT ignored (nohup, a background job of a script), publish carries on and
    still has its archive to upload."""
    app = git_repo(home / "app", {"a.py": "x" * 100000}, tag="1.0")
    sandbox.add_app("demo")
    held = sandbox.inject("POST", r"/api/apps/\d+/publish/", delay=120)
    proc = subprocess.Popen(["/usr/bin/env", "--ignore-signal=INT", ostrel_cli, "publish",
                             "--registered-name", "demo"], cwd=app, env=client_env(),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        wait_until(lambda: sandbox.requests(path=r"/api/apps/\d+/publish/"), "the publish request")
        assert [p.name for p in tmp.iterdir() if p.name.startswith("app-code-")] != []
        proc.send_signal(signal.SIGINT)
    finally:
        held.release()
    output, _ = proc.communicate(timeout=120)
    assert proc.returncode == 0, output
    assert len(sandbox.uploads()) == 1
    assert list(tmp.iterdir()) == []


def test_venv_mode_asks_about_a_python_version_difference(sandbox, configured, cli, home):
    app = git_repo(home / "app", {"a.py": "", "ostrel.config.toml": 'python_version = "3.10"\n'},
                   tag="1.0")
    sandbox.add_app("demo")
    python = subprocess.run(["/usr/bin/python3", "-c",
                             "import sys; print(f'{sys.version_info[0]}.{sys.version_info[1]}')"],
                            capture_output=True, text=True, check=True).stdout.strip()
    if python == "3.10":
        pytest.skip("the local interpreter matches the app's version")
    message = f"you are developing with Python {python}, while the published app runs on Python 3.10."
    result = cli("publish", "--registered-name", "demo", cwd=app, input="n\n")
    assert result.returncode == 1
    assert f"WARNING: {message} The Python version of the published app can be specified by " \
           "setting 'python_version' in the ostrel.config.toml file" in lines(result)
    assert lines(result)[-1] == FATAL + message
    assert sandbox.requests() == []


def test_long_and_non_ascii_names_read_back_with_every_tar_tool(sandbox, docker_account, cli, home,
                                                                read_archive, bsdtar_list):
    split = "a" * 30 + "/" + "b" * 89                       # prefix + name, no pax header
    unsplittable = "d" * 160 + "/f.py"                      # pax path record
    accented = "caf\u00e9/cr\u00e8me.py"                    # pax path record
    app = home / "app"
    for name in (split, unsplittable, accented, "empty.txt"):
        (app / name).parent.mkdir(parents=True, exist_ok=True)
        (app / name).write_text("" if name == "empty.txt" else name)
    os.utime(app / "empty.txt", (1_700_000_000.6, 1_700_000_000.6))
    sandbox.add_app("demo")
    result = cli("publish", "--registered-name", "demo", "--tag", "1.0", cwd=app)
    assert result.returncode == 0, result.stdout
    [upload] = sandbox.uploads()
    expected = sorted([split, unsplittable, accented, "empty.txt"], key=lambda n: n.encode())
    members = read_archive(upload)
    assert [m.name for m in members] == expected
    assert {m.name: m.mtime for m in members}["empty.txt"] == 1_700_000_001
    assert bsdtar_list(upload) == expected
    gnu = subprocess.run(["tar", "-tzf", "-"], input=upload, capture_output=True, check=True)
    assert gnu.stdout.decode().splitlines() == expected


def test_names_that_are_not_utf8_read_back_byte_for_byte(sandbox, docker_account, cli, home,
                                                         tmp_path):
    app = home / "app"
    app.mkdir()
    names = [b"caf\xe9.py", b"dir\xff/x.py", b"ok.py"]
    for name in names:
        path = os.path.join(bytes(app), name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(name)
    sandbox.add_app("demo")
    result = cli("publish", "--registered-name", "demo", "--tag", "1.0", cwd=app)
    assert result.returncode == 0, result.stdout
    [upload] = sandbox.uploads()
    expected = sorted(names)
    assert [os.fsencode(m.name) for m in read_archive_bytes(upload)] == expected
    # Listings escape such bytes, so each tool extracts and the names on disk are compared.
    for tool in ("bsdtar", "tar"):
        target = tmp_path / f"{tool}-out"
        target.mkdir()
        subprocess.run([tool, "-xzf", "-", "-C", str(target)], input=upload, capture_output=True,
                       check=True)
        found = sorted(os.path.relpath(os.path.join(root, name), bytes(target))
                       for root, _, files in os.walk(bytes(target)) for name in files)
        assert found == expected, tool
        for name in expected:
            assert (bytes(target) + b"/" + name) and open(bytes(target) + b"/" + name, "rb").read() == name


def read_archive_bytes(data):
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz", encoding="utf-8",
                      errors="surrogateescape") as tar:
        return tar.getmembers()


SECRET = "aws_secret_access_key = do-not-upload\n"


@pytest.mark.parametrize("links, named, target", [
    # A committed link straight to a file of the user's.
    ({"leak.txt": "{secret}"}, "leak.txt", "{secret}"),
    # Through a link inside the app folder to one that leaves it.
    ({"chain.txt": "hop", "hop": "../secret/credentials"}, "chain.txt", "{secret}"),
])
def test_links_leaving_the_app_folder_stop_before_anything_is_sent(
        sandbox, docker_account, cli, home, tmp, links, named, target):
    secret = home / "secret" / "credentials"
    secret.parent.mkdir()
    secret.write_text(SECRET)
    app = home / "app"
    app.mkdir()
    (app / "inner.txt").write_text("inside\n")
    os.symlink("inner.txt", app / "same.txt")
    for name, to in links.items():
        os.symlink(to.format(secret=secret), app / name)
    git_repo(app, {"a.py": ""}, tag="1.0")  # commits the links as links
    sandbox.add_app("demo")
    result = cli("publish", "--registered-name", "demo", cwd=app)
    assert result.returncode == 1
    assert lines(result)[-1] == (
        FATAL + f"refusing to publish the symbolic link '{named}': it resolves to "
        f"'{target.format(secret=secret)}', outside the app folder")
    assert sandbox.requests(path=r"/api/apps/\d+/publish/") == []
    assert sandbox.uploads() == []
    assert list(tmp.iterdir()) == []

    # Without the leaving links the links that stay inside are packed as before.
    for name in links:
        git(app, "rm", "-q", name)
    git(app, "commit", "-q", "-m", "drop links")
    git(app, "tag", "-a", "1.1", "-m", "1.1")
    result = cli("publish", "--registered-name", "demo", cwd=app)
    assert result.returncode == 0, result.stdout
    [upload] = sandbox.uploads()
    assert archive_contents(upload)["same.txt"] == b"inside\n"
    assert SECRET.encode() not in gzip.decompress(upload)


def test_links_into_the_repository_storage_are_refused(sandbox, docker_account, cli, home):
    app = git_repo(home / "app", {"a.py": ""})
    git(app, "remote", "add", "origin", "https://user:token123@git.example.test/app.git")
    os.symlink(".git/config", app / "config.txt")
    git(app, "add", "config.txt")
    git(app, "commit", "-q", "-m", "link")
    sandbox.add_app("demo")
    result = cli("publish", "--registered-name", "demo", "--tag", "1.0", cwd=app)
    assert result.returncode == 1
    assert lines(result)[-1] == (
        FATAL + f"refusing to publish the symbolic link 'config.txt': it resolves to "
        f"'{os.path.realpath(app)}/.git/config', inside a repository's .git folder")
    assert sandbox.uploads() == []


def test_fallback_walk_leaves_out_git_storage_and_ignored_paths(sandbox, docker_account, cli,
                                                               home, tmp):
    app = home / "app"
    app.mkdir()
    git(app, "init", "-q", "-b", "main")  # no commit yet: listing the committed files fails
    git(app, "remote", "add", "origin", "https://user:token123@git.example.test/app.git")
    files = {".gitignore": ".env\nbuild/\n", "app.py": "print(1)\n", ".env": "TOKEN=secret\n",
             "build/out.bin": "x", "libs/dep/.git/config": "[core]\n", "libs/dep/dep.py": ""}
    for name, content in files.items():
        (app / name).parent.mkdir(parents=True, exist_ok=True)
        (app / name).write_text(content)
    sandbox.add_app("demo")
    result = cli("publish", "--registered-name", "demo", "--tag", "1.0", cwd=app)
    assert result.returncode == 0, result.stdout
    assert_in_order(lines(result), [
        REPO_INFO, "WARNING: obtaining files using git failed, fall back to filesystem.",
        "INFO: Left out 2 path(s) that git ignores; they are not uploaded."])
    [upload] = sandbox.uploads()
    assert sorted(archive_contents(upload)) == [".gitignore", "app.py", "libs/dep/dep.py"]
    assert b"token123" not in gzip.decompress(upload)


def test_an_app_in_a_sub_folder_of_a_repository_leaves_out_what_git_ignores(
        sandbox, docker_account, cli, home, tmp):
    mono = git_repo(home / "mono", {".gitignore": "secret.env\n*.log\n", "README.md": "",
                                    "apps/.gitignore": "*.tmp\n",
                                    "apps/web/.gitignore": "build/\n", "apps/web/app.py": ""})
    (mono / ".git" / "info" / "exclude").write_text("notes.txt\n")
    (home / ".gitconfig").write_text(f"[core]\n\texcludesFile = {home / 'global-ignore'}\n")
    (home / "global-ignore").write_text("*.swp\n")
    web = mono / "apps" / "web"
    write_files(web, {"secret.env": "TOKEN=secret\n", "debug.log": "", "scratch.tmp": "",
                      "notes.txt": "", "app.py.swp": "", "build/out.bin": "", "lib/util.py": "",
                      "lib/trace.log": "", "untracked.py": ""})
    sandbox.add_app("demo")

    dry = cli("publish", "--registered-name", "demo", "--tag", "1.0", "--dry-run", cwd=web)
    assert dry.returncode == 0, dry.stdout
    assert [line.split("\t")[1] for line in lines(dry) if "\t" in line] == [
        ".gitignore", "app.py", "lib/util.py", "untracked.py"]

    result = cli("publish", "--registered-name", "demo", "--tag", "1.0", cwd=web)
    assert result.returncode == 0, result.stdout
    assert_in_order(lines(result), [
        "INFO: No repository detected, using filesystem.",
        "INFO: Left out 7 path(s) that git ignores; they are not uploaded."])
    [upload] = sandbox.uploads()
    assert sorted(archive_contents(upload)) == [".gitignore", "app.py", "lib/util.py",
                                                "untracked.py"]
    assert b"TOKEN=secret" not in gzip.decompress(upload)


@pytest.mark.parametrize("fault", [{"drop": True}, {"reset": True}])
def test_publication_request_whose_answer_is_lost_is_not_sent_again(sandbox, docker_account, cli,
                                                                    home, tmp, fault):
    app = git_repo(home / "app", {"a.py": ""}, tag="0.1.0")
    sandbox.add_app("demo")
    sandbox.inject("POST", r"/api/apps/\d+/publish/", **fault)
    result = cli("publish", "--registered-name", "demo", cwd=app)
    assert result.returncode == 1
    assert len(sandbox.requests(path=r"/api/apps/\d+/publish/")) == 1, "sent once only"
    last = lines(result)[-1]
    assert last.startswith(FATAL + "the outcome of the publication is unknown: the request was "
                                   "sent, but its answer was lost (POST https://")
    assert last.endswith("; the platform lists version '0.1.0' with status AWAITING_UPLOAD. The "
                         "archive was not uploaded. Use the `describe` command to see the app's "
                         "versions")
    assert "already exists" not in result.stdout
    assert sandbox.uploads() == []
    assert list(tmp.iterdir()) == []


def test_output_pipe_closed_early_leaves_no_archive(sandbox, docker_account, ostrel_cli,
                                                   client_env, home, tmp):
    app = git_repo(home / "app", {"a.py": "x" * 100000}, tag="1.0")
    sandbox.add_app("demo")
    # As in `publish | head -1`: the reader takes the first line (the update check's, flushed
    # at once) and goes away; the next output is flushed after the upload.
    proc = subprocess.Popen([ostrel_cli, "publish", "--registered-name", "demo"], cwd=app,
                            env=client_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert proc.stdout.readline()
    proc.stdout.close()
    proc.wait(timeout=60)
    assert proc.returncode == -signal.SIGPIPE
    assert sandbox.uploads(), "the run got as far as the upload"
    assert list(tmp.iterdir()) == []
