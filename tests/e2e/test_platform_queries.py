"""apps, describe and clear against the sandbox, and how their session is made."""

import subprocess

import pytest

UPDATE_FAILED = "Checking for CLI updates failed: could not determine the current CLI version.\n"
NOT_REGISTERED = ("Exiting because of an error: the provided email address and token are not "
                  "registered at OSTREL. Please rerun the 'configure' command with valid "
                  "credentials\n")


def not_defined(what):
    return (f"Exiting because of an error: could not authenticate: {what} not defined. For "
            "development: set with the 'configure' command; For CI or remote development: set "
            "environment variable\n")


def test_apps_lists_apps_sorted_by_byte_order_with_lower_case_status(sandbox, configured, cli):
    sandbox.add_app("zeta", versions=["v1.0.0"])
    sandbox.add_app("alpha", full_name="team.alpha-ü")
    sandbox.add_app("Beta", versions=[{"tag": "v2", "status": "FAILED"}])
    result = cli("apps")
    assert result.returncode == 0, result.stdout
    assert result.stdout == (
        UPDATE_FAILED
        + "The following apps are connected to your account:\n"
        + "Name  | Full name    | Latest tag | Status   \n"
        + "Beta  | team.Beta    | v2         | failed   \n"
        + "alpha | team.alpha-ü |            |          \n"
        + "zeta  | team.zeta    | v1.0.0     | published\n")


def test_apps_without_apps_prints_the_header_only(sandbox, configured, cli):
    result = cli("apps")
    assert result.returncode == 0
    assert result.stdout.endswith("The following apps are connected to your account:\n"
                                  "Name | Full name | Latest tag | Status\n")


def test_apps_pages_through_250_apps_and_drops_repeated_ids(sandbox, configured, cli):
    sandbox.add_apps(250)
    result = cli("apps")
    assert result.returncode == 0, result.stdout
    rows = result.stdout.splitlines()[3:]
    assert len(rows) == 250 and rows[0].startswith("app-000 ") and rows[-1].startswith("app-249 ")
    pages = sandbox.requests(host=sandbox.host, path="/api/apps/")
    assert [(r["query"]["limit"], r["query"]["offset"]) for r in pages] == \
        [("100", "0"), ("100", "100"), ("100", "200")]

    sandbox.reset()
    body = {"count": 2, "results": [{"id": 4, "short_name": "twice", "full_name": "t.twice"}] * 2}
    sandbox.inject("GET", "^/api/apps/$", body=body)
    result = cli("apps")
    assert [line for line in result.stdout.splitlines() if line.startswith("twice ")] == \
        ["twice | t.twice   |            |       "]


def test_apps_reads_pages_smaller_than_asked_whole(sandbox, configured, cli):
    sandbox.add_apps(150)
    sandbox.set_max_page_size(50)
    result = cli("apps")
    assert result.returncode == 0, result.stdout
    rows = result.stdout.splitlines()[3:]
    assert len(rows) == 150 and rows[-1].startswith("app-149 ")
    pages = sandbox.requests(host=sandbox.host, path="/api/apps/")
    assert [(r["query"]["limit"], r["query"]["offset"]) for r in pages] == \
        [("100", "0"), ("100", "50"), ("100", "100")]


@pytest.mark.parametrize("mode, gathered, pages", [
    ("same-page", 100, 2),   # the first page again: nothing new
    ("same-next", 200, 2),   # new apps, but a link to the same next page again
])
def test_apps_ends_with_an_error_when_a_server_repeats_itself(sandbox, configured, cli, mode,
                                                              gathered, pages):
    sandbox.add_apps(250)
    sandbox.set_hostile_paging(mode)
    result = cli("apps", timeout=60)
    assert (result.returncode, result.stdout.splitlines()[-1]) == (
        1, "Exiting because of an error: could not get registered apps: the platform announces "
        f"1000000000 apps, but its pages repeat after {gathered}")
    assert len(sandbox.requests(host=sandbox.host, path="/api/apps/")) == pages


def test_apps_gives_up_on_a_list_that_never_ends(sandbox, configured, cli):
    sandbox.set_hostile_paging("endless")
    result = cli("apps", timeout=120)
    assert (result.returncode, result.stdout.splitlines()[-1]) == (
        1, "Exiting because of an error: could not get registered apps: the platform announces "
        "1000000000 apps, more than the 10000 this client reads (100 pages of 100)")
    assert len(sandbox.requests(host=sandbox.host, path="/api/apps/")) == 100


def test_apps_sends_basic_authentication_and_verifies_first(sandbox, configured, cli):
    assert cli("apps").returncode == 0
    log = sandbox.requests()
    hosts = [(r["host"], r["path"]) for r in log]
    assert hosts.index(("probe.ostrel.io", "/")) < hosts.index((sandbox.host, "/api/verify/")) \
        < hosts.index((sandbox.host, "/api/apps/"))
    verify = sandbox.requests(path="/api/verify/")[0]
    assert verify["headers"]["x-ostrel-dev"] == sandbox.email
    assert verify["headers"]["x-ostrel-token"] == sandbox.token
    assert "authorization" not in verify["headers"]
    apps = sandbox.requests(path="/api/apps/")[0]
    assert apps["headers"]["authorization"].startswith("Basic ")
    assert apps["headers"]["user-agent"].startswith("ostrel-cli/")


def test_describe_shows_the_latest_ten_versions_with_their_authors(sandbox, configured, cli):
    versions = [f"v0.{i}" for i in range(9)] + [
        {"tag": "v1.0", "created_by": "deleted_user"},
        {"tag": "v1.1", "created_by": "pipeline", "status": "PUBLISHING"},
        {"tag": "v1.2", "created_at": "2026-02-01T10:00:00Z"},
    ]
    sandbox.add_app("my-app", versions=versions)
    result = cli("describe", "my-app")
    assert result.returncode == 0, result.stdout
    lines = result.stdout.splitlines()
    assert lines[:3] == [UPDATE_FAILED.rstrip("\n"), "the latest published versions for 'my-app':",
                         "Tag  | Status     | Author       | Created at          "]
    assert lines[3] == "v1.2 | published  | Dee Veloper  | 2026-02-01T10:00:00Z"
    assert lines[4].startswith("v1.1 | publishing |              | ")
    assert lines[5].startswith("v1.0 | published  | Deleted user | ")
    assert len(lines) == 3 + 10
    query = sandbox.requests(path="/api/apps/")[0]["query"]
    assert query == {"short_name": "my-app"}


def test_describe_resolves_full_names_and_reports_unknown_or_ambiguous_names(sandbox, configured, cli):
    sandbox.add_app("my-app", full_name="team.my-app", versions=["v1"])
    sandbox.add_app("my-app", full_name="other.my-app")
    result = cli("describe", "team.my-app")
    assert result.returncode == 0, result.stdout
    assert sandbox.requests(path="/api/apps/")[0]["query"] == {"full_name": "team.my-app"}

    result = cli("describe", "my-app")
    assert (result.returncode, result.stdout.splitlines()[-1]) == (
        1, "Exiting because of an error: more than one app named 'my-app' connected to your "
           "account, please specify the full name")

    result = cli("describe", "nope")
    assert (result.returncode, result.stdout.splitlines()[-1]) == (
        1, "Exiting because of an error: App 'nope' not present in connected apps, use the 'apps' "
           "command to find out which apps are connected to your account")


def test_clear_posts_the_credentials_and_reports_refusals(sandbox, configured, cli):
    result = cli("clear")
    assert (result.returncode, result.stdout) == (
        0, UPDATE_FAILED + "Successfully cleared entities and entity types\n")
    reset = sandbox.requests(path="/api/manifest/reset/")[0]
    assert reset["method"] == "POST" and "authorization" not in reset["headers"]

    sandbox.inject("POST", "/api/manifest/reset/", status=403)
    result = cli("clear")
    assert (result.returncode, result.stdout.splitlines()[-1]) == (
        1, "Exiting because of an error: provided credentials are not correct")

    sandbox.inject("POST", "/api/manifest/reset/", status=404)
    result = cli("clear")
    assert result.stdout.splitlines()[-1] == ("Exiting because of an error: no environment found "
                                              "for the developer defined in credentials file")


def test_wrong_token_fails_verification_without_touching_the_configuration(
        sandbox, home, write_config, cli):
    path = write_config(home, {"default": {"ostrel_env": sandbox.host, "ostrel_dev": sandbox.email,
                                           "ostrel_token": "wrong"}})
    before = path.read_bytes()
    result = cli("apps")
    assert (result.returncode, result.stdout) == (1, UPDATE_FAILED + NOT_REGISTERED)
    assert path.read_bytes() == before
    assert not sandbox.requests(path="/api/apps/")


def test_unreachable_probe_means_no_internet_connection(sandbox, configured, cli):
    sandbox.inject("GET", "^/$", host="probe.ostrel.io", reset=True)
    result = cli("clear")
    assert (result.returncode, result.stdout.splitlines()[-1]) == (
        1, "Exiting because of an error: No internet connection")
    assert len(sandbox.requests(host="probe.ostrel.io")) == 1
    assert not sandbox.requests(path="/api/verify/")


def test_any_probe_status_counts_as_connected(sandbox, configured, cli):
    sandbox.set_probe_status(503)
    assert cli("apps").returncode == 0
    assert len(sandbox.requests(host="probe.ostrel.io")) == 1
    # A redirect the client cannot follow is an answer too.
    sandbox.redirect("GET", ".", "http://[::1", host="probe.ostrel.io")
    result = cli("apps")
    assert result.returncode == 0, result.stdout


def test_without_configuration_the_environment_variables_are_used(sandbox, cli):
    env = {"OSTREL_ENV": sandbox.host, "OSTREL_DEV": sandbox.email, "OSTREL_TOKEN": sandbox.token}
    assert cli("apps", env=env).returncode == 0
    result = cli("apps", env={"OSTREL_ENV": sandbox.host})
    assert (result.returncode, result.stdout) == (1, UPDATE_FAILED + not_defined("username"))


def test_a_configuration_file_wins_over_the_environment(sandbox, home, write_config, cli):
    write_config(home, {"default": {"ostrel_env": sandbox.host}}, active="missing")
    env = {"OSTREL_ENV": sandbox.host, "OSTREL_DEV": sandbox.email, "OSTREL_TOKEN": sandbox.token}
    result = cli("apps", env=env)
    assert (result.returncode, result.stdout) == (1, UPDATE_FAILED + not_defined("environment"))


@pytest.mark.parametrize("command", [("apps",), ("describe", "x"), ("clear",)])
def test_the_update_check_comes_first_and_asks_the_system_service(sandbox, configured, cli, command):
    cli(*command)
    log = sandbox.requests()
    assert (log[0]["host"], log[0]["path"]) == ("system.ostrel.io", "/api/v1/versions/ostrel-cli/")


@pytest.mark.parametrize("args, stderr", [
    (["apps"], ""),  # the command's own error line went to the full output too
    (["describe", "my-app"], ""),
    (["version"], "Exiting because of an error: could not write to standard output\n"),
    (["--help"], "Exiting because of an error: could not write to standard output\n"),
])
def test_output_that_cannot_be_written_fails_the_run(sandbox, configured, ostrel_cli, client_env,
                                                     home, args, stderr):
    sandbox.add_app("my-app", versions=["v1.0.0"])
    with open("/dev/full", "w") as full:
        result = subprocess.run([ostrel_cli, *args], stdout=full, stderr=subprocess.PIPE,
                                text=True, env=client_env(None), cwd=home, timeout=60)
    assert result.returncode == 1
    assert result.stderr == stderr
