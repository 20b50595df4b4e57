"""--json on apps, describe, version and configure list-accounts, and the update-check opt-out."""

import json
import subprocess

import pytest

import sandbox_client

UPDATE_FAILED = "Checking for CLI updates failed: could not determine the current CLI version.\n"
FATAL = "Exiting because of an error: "
SYSTEM_HOST = "system.ostrel.io"


def document(result):
    """The one JSON document of a run: standard output is exactly one line and parses."""
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.endswith("\n") and result.stdout.count("\n") == 1, result.stdout
    return json.loads(result.stdout)


def without_absent_records(record):
    """A record as served, with the null objects left out as the client leaves them out."""
    return {key: value for key, value in record.items() if value is not None}


def test_apps_json_holds_the_served_records_in_table_order(sandbox, configured, cli):
    served = [sandbox.add_app("zeta", versions=["v1.0.0"]),
              sandbox.add_app("alpha", full_name="team.alpha-\u00fc"),
              sandbox.add_app("Beta", versions=[{"tag": "v2", "status": "FAILED"}])]
    result = cli("apps", "--json")
    apps = document(result)
    assert result.stderr == UPDATE_FAILED
    expected = sorted((without_absent_records(r) for r in served),
                      key=lambda r: r["short_name"].encode())
    assert apps == expected
    assert [list(app) for app in apps] == [
        ["id", "short_name", "full_name", "created_at", "latest_app_version"],
        ["id", "short_name", "full_name", "created_at"],
        ["id", "short_name", "full_name", "created_at", "latest_app_version"]]
    assert apps[0]["latest_app_version"] == {"tag": "v2", "status": "FAILED"}


def test_apps_json_without_apps_is_an_empty_array(sandbox, configured, cli):
    assert document(cli("apps", "--json")) == []


def test_describe_json_holds_the_served_versions_with_ci_context_and_deleted_authors(
        sandbox, configured, cli):
    app = sandbox.add_app("my-app", versions=[
        "v1.0", {"tag": "v1.1", "created_by": "deleted_user"},
        {"tag": "v1.2", "created_by": "pipeline", "status": "PUBLISHING"}])
    served = sandbox_client.request(
        sandbox, "GET", f"https://{sandbox.host}/api/apps/{app['id']}/app_versions/?offset=0&limit=10",
        auth=(sandbox.email, sandbox.token)).json()["results"]
    versions = document(cli("describe", "my-app", "--json"))
    assert versions == [without_absent_records(v) for v in served]
    keys = ["id", "app_id", "tag", "status", "python_version", "connector_version", "created_at",
            "created_by_type"]
    assert [list(v) for v in versions] == [keys + ["created_by_context", "progress"],
                                           keys + ["progress"],
                                           keys + ["created_by_instance", "progress"]]
    assert versions[0]["created_by_context"]["github_actions"]["github_actor"] == "octo"
    assert versions[2]["created_by_instance"] == {"id": 1, "first_name": "Dee",
                                                  "last_name": "Veloper", "email": sandbox.email}


def test_publication_steps_are_written_with_absent_times_as_empty_texts(sandbox, configured, cli):
    body = {"count": 1, "results": [{"id": 3, "tag": "v1", "status": "PUBLISHING", "progress": [
        {"name": "BUILDING", "status": "IN_PROGRESS", "detail": None, "started_at": "s",
         "finished_at": None}]}]}
    sandbox.add_app("my-app")
    sandbox.inject("GET", r"^/api/apps/\d+/app_versions/$", body=body)
    [version] = document(cli("describe", "my-app", "--json"))
    assert version["progress"] == [{"name": "BUILDING", "status": "IN_PROGRESS", "detail": [],
                                    "started_at": "s", "finished_at": ""}]
    assert (version["python_version"], version["created_by_type"]) == ("", "")
    assert "created_by_instance" not in version and "created_by_context" not in version


@pytest.mark.parametrize("args", [("describe", "nope", "--json"), ("apps", "--json")])
def test_an_error_in_json_mode_leaves_standard_output_empty(sandbox, configured, cli, args):
    if args[0] == "apps":
        sandbox.inject("GET", "^/api/apps/$", status=404)
        message = "could not get registered apps"
    else:
        message = ("App 'nope' not present in connected apps, use the 'apps' command to find out "
                   "which apps are connected to your account")
    result = cli(*args)
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr == UPDATE_FAILED + FATAL + message + "\n"


def test_version_json_with_the_update_line_on_standard_error(sandbox, cli):
    result = cli("version", "--json")
    assert document(result) == {"version": ""}
    assert result.stderr == UPDATE_FAILED
    assert [r["path"] for r in sandbox.requests(host=SYSTEM_HOST)] == ["/api/v1/versions/ostrel-cli/"]


def test_json_is_indented_by_two_blanks_on_a_terminal(sandbox, spawn):
    pexpect = pytest.importorskip("pexpect")
    child = spawn("version", "--json")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0
    # stdout and stderr share the terminal: the update line, then the indented document.
    assert child.before.replace("\r\n", "\n") == UPDATE_FAILED + '{\n  "version": ""\n}\n'


def test_list_accounts_json_masks_tokens_and_marks_the_active_account(home, write_config, cli):
    write_config(home, {
        "default": {"isolation_mode": "venv", "python_path": "/usr/bin", "ostrel_env": "d.test",
                    "ostrel_dev": "me@d.test", "ostrel_token": "t" * 36 + "wxyz"},
        "work": {"isolation_mode": "docker", "ostrel_env": "w.test", "ostrel_token": "abcd"},
    }, active="work")
    result = cli("configure", "list-accounts", "--json")
    assert result.stderr == ""
    assert document(result) == [
        {"name": "default", "active": False, "ostrel_env": "d.test", "ostrel_dev": "me@d.test",
         "ostrel_token": "*" * 36 + "wxyz", "isolation_mode": "venv", "python_path": "/usr/bin"},
        {"name": "work", "active": True, "ostrel_env": "w.test", "ostrel_dev": "",
         "ostrel_token": "****", "isolation_mode": "docker", "python_path": ""}]


def test_list_accounts_json_without_configuration_fails_on_standard_error(home, cli):
    result = cli("configure", "list-accounts", "--json")
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr.startswith(FATAL + "open ")


@pytest.mark.parametrize("value, checked", [
    ("1", False), ("true", False), ("yes", False), ("0", True), ("false", True), ("", True)])
def test_update_notifier_opt_out(sandbox, configured, cli, value, checked):
    result = cli("apps", env={"OSTREL_NO_UPDATE_NOTIFIER": value})
    assert result.returncode == 0, result.stdout
    assert result.stdout.startswith(UPDATE_FAILED) == checked
    assert len(sandbox.requests(host=SYSTEM_HOST)) == (1 if checked else 0)
    assert sandbox.requests(path="/api/apps/"), "the command itself still runs"


def test_opt_out_keeps_the_other_uses_of_the_system_service(sandbox, cli, home):
    result = cli("create-app", "app", cwd=home,
                 env={"OSTREL_NO_UPDATE_NOTIFIER": "1"})
    assert result.returncode == 0, result.stdout
    assert [r["path"] for r in sandbox.requests(host=SYSTEM_HOST)] == ["/api/v1/versions/ostrel/"]


@pytest.mark.parametrize("args, message", [
    (["apps", "--json", "--bogus"], "unknown flag: --bogus"),
    (["describe", "--json"], "accepts 1 arg(s), received 0"),
    (["apps", "--json=maybe"],
     'invalid argument "maybe" for "--json" flag: not a boolean value (use true or false)'),
    (["version", "--json", "extra", "--nope"], "unknown flag: --nope"),
    (["aps", "--json"], 'unknown command "aps" for "ostrel-cli"\n\nDid you mean this?\n\tapps\n'),
])
def test_a_usage_error_under_json_goes_to_standard_error_only(sandbox, cli, args, message):
    result = cli(*args)
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr.startswith(f"Error: {message}\n")
    # The line that repeats it for scripts goes where the error went.
    assert result.stderr.endswith("\n" + message + "\n")
    assert sandbox.requests() == []


def test_without_home_the_error_goes_to_standard_error_under_json(sandbox, cli):
    result = cli("apps", "--json", env={"HOME": None})
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr == FATAL + "$HOME is not defined\n"


# Runs the program that follows with its standard output closed.
CLOSED_OUTPUT = ["sh", "-c", 'exec "$@" >&-', "sh"]


@pytest.mark.parametrize("args", [["apps", "--json"], ["apps"], ["version", "--json"]])
def test_a_closed_standard_output_fails_the_run_instead_of_feeding_a_socket(
        sandbox, configured, ostrel_cli, client_env, home, args):
    sandbox.add_app("demo")
    result = subprocess.run(CLOSED_OUTPUT + [ostrel_cli, *args], env=client_env(), cwd=home,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 1
    assert result.stderr.endswith(FATAL + "could not write to standard output\n")
