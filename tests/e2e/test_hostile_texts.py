"""Texts from a hostile platform and file names of the app folder reach the terminal with their
control characters made visible; JSON output keeps its own escaping."""

import json
import re

import pytest

from fixtures.helpers import sandbox_account, write_files

FATAL = "Exiting because of an error: "
# Retitles the terminal, clears it, returns the cursor and opens an 8-bit control sequence.
HOSTILE = "a\x1b]0;owned\x07\x1b[2J\rb\x7f\u009bc"
SHOWN = r"a\x1b]0;owned\x07\x1b[2J\x0db\x7f\x9bc"
SHOWN_LOWER = r"a\x1b]0;owned\x07\x1b[2j\x0db\x7f\x9bc"  # statuses and step names in lower case
CONTROLS = re.compile("[\x00-\x08\x0b-\x1f\x7f-\x9f]")


def app_folder(path, files):
    write_files(path, files)
    return path


def assert_no_controls(text):
    assert not CONTROLS.search(text), repr(text)


@pytest.fixture
def account(sandbox, home, write_config):
    """The sandbox user in docker mode: publish skips the local Python version check."""
    write_config(home, {"default": sandbox_account(sandbox, "docker")})


def test_apps_and_describe_show_the_platforms_control_characters(sandbox, account, cli):
    author = {"id": 1, "first_name": HOSTILE, "last_name": "Doe", "email": "e@x.test"}
    sandbox.add_app(HOSTILE, full_name="team." + HOSTILE, versions=[
        {"tag": HOSTILE, "status": HOSTILE, "created_by_instance": author,
         "created_at": HOSTILE}])
    result = cli("apps")
    assert result.returncode == 0, result.stdout
    assert_no_controls(result.stdout)
    row = f"{SHOWN} | team.{SHOWN} | {SHOWN} | {SHOWN_LOWER}"
    assert row in result.stdout.splitlines()

    result = cli("describe", "team." + HOSTILE)
    assert result.returncode == 0, result.stdout
    assert_no_controls(result.stdout)
    assert f"{SHOWN} | {SHOWN_LOWER} | {SHOWN} Doe | {SHOWN}" in result.stdout.splitlines()

    listed = cli("apps", "--json")
    assert listed.returncode == 0, listed.stderr
    app = json.loads(listed.stdout)[0]
    assert (app["short_name"], app["latest_app_version"]["tag"]) == (HOSTILE, HOSTILE)


@pytest.mark.parametrize("command, warned, failed", [
    (["publish", "--registered-name", "demo", "--tag", "1.0"],
     f" WARNING  {SHOWN_LOWER} completed with warnings: {SHOWN}, x",
     f"  ERROR   building completed with errors: {SHOWN}"),
    (["ci-publish", "demo"],
     f"{SHOWN_LOWER} completed with warnings:  {SHOWN}, x",
     f"building completed with errors: {SHOWN}"),
], ids=["publish", "ci-publish"])
def test_step_names_and_details_show_their_control_characters(sandbox, account, cli, home,
                                                              command, warned, failed):
    app = app_folder(home / "app", {"a.py": ""})
    sandbox.add_app("demo")
    sandbox.set_publish_steps([HOSTILE, "BUILDING"], warnings={HOSTILE: [HOSTILE, "x"]},
                              fail_at="BUILDING", fail_detail=[HOSTILE])
    env = {"OSTREL_ENV": sandbox.host, "OSTREL_DEV": sandbox.email, "OSTREL_TOKEN": sandbox.token,
           "GITHUB_ACTIONS": "true", "GITHUB_ACTOR": "octo", "GITHUB_SHA": "f00d",
           "GITHUB_REF_NAME": "1.0", "GITHUB_REF_TYPE": "tag",
           "GITHUB_SERVER_URL": "https://github.test", "GITHUB_REPOSITORY": "team/app",
           "GITHUB_RUN_ID": "7"}
    result = cli(*command, cwd=app, env=env)
    assert result.returncode == 1, result.stdout
    assert_no_controls(result.stdout)
    lines = result.stdout.splitlines()
    assert f"Current step: {SHOWN_LOWER}" in lines
    assert warned in lines and failed in lines


def test_error_details_in_the_fatal_line_show_their_control_characters(sandbox, account, cli,
                                                                       home):
    app = app_folder(home / "app", {"a.py": ""})
    sandbox.add_app("demo")
    sandbox.inject("POST", r"^/api/apps/\d+/publish/$", status=400,
                   body=[{"detail": HOSTILE, "field": "tag"}])
    result = cli("publish", "--registered-name", "demo", "--tag", "1.0", cwd=app)
    assert result.returncode == 1
    assert_no_controls(result.stdout)
    assert result.stdout.splitlines()[-1] == f"{FATAL}[tag] {SHOWN}"


def test_dry_run_shows_control_characters_of_file_names(sandbox, account, cli, home):
    name = "evil\x1b]0;owned\x07\r.py"
    app = app_folder(home / "app", {name: "x", "a.py": ""})
    result = cli("publish", "--registered-name", "demo", "--tag", "1.0", "--dry-run", cwd=app)
    assert result.returncode == 0, result.stdout
    assert_no_controls(result.stdout)
    assert "1\t" + r"evil\x1b]0;owned\x07\x0d.py" in result.stdout.splitlines()

    result = cli("publish", "--registered-name", "demo", "--tag", "1.0", "--dry-run", "--json",
                 cwd=app)
    assert result.returncode == 0, result.stderr
    assert name in [f["path"] for f in json.loads(result.stdout)["files"]]
