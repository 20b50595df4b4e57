"""Credentials never follow a redirect elsewhere, failures name their real cause, and the
advisory update check cannot hold a command up."""

import os
import shutil
import socket
import subprocess
import time

import pytest

from fixtures.helpers import git_repo, sandbox_account, write_config
from sandbox import STORAGE_HOST, STORAGE_MIRROR_HOST, SYSTEM_HOST

EXIT = "Exiting because of an error: "
EVIL = "evil.ostrel.test"
UPDATE_FAILED = "Checking for CLI updates failed: could not determine the latest CLI version."
NOT_REGISTERED = ("the provided email address and token are not registered at OSTREL. Please "
                  "rerun the 'configure' command with valid credentials")


def last_line(result):
    return result.stdout.splitlines()[-1]


def credentials_refused(location, origin):
    return (EXIT + f"refused to follow the redirect to '{location}': the request carries "
            f"credentials, which are only sent on to {origin}")


@pytest.fixture
def docker_account(sandbox, home, write_config):
    write_config(home, {"default": sandbox_account(sandbox, "docker")})
    sandbox.set_publish_steps(["BUILDING"])


@pytest.fixture
def app(sandbox, home):
    sandbox.add_app("demo")
    return git_repo(home / "app", {"app.py": "print('hi')\n"}, tag="1.0")


# -- credentials on redirects ----------------------------------------------------------------

@pytest.mark.parametrize("command, method, path", [
    (["apps"], "GET", "^/api/verify/$"),                # token in X-OSTREL-TOKEN
    (["clear"], "POST", "^/api/manifest/reset/$"),      # token in the body
    (["describe", "my-app"], "GET", "^/api/apps/$"),    # basic authentication
])
def test_credentials_are_not_sent_to_another_host(sandbox, configured, cli, command, method,
                                                 path):
    sandbox.add_app("my-app")
    sandbox.redirect(method, path, f"https://{EVIL}{{path}}", host=sandbox.host)
    result = cli(*command)
    assert result.returncode == 1, result.stdout
    location = f"https://{EVIL}" + path.strip("^$")
    assert last_line(result) == credentials_refused(location, f"https://{sandbox.host}:443")
    assert sandbox.requests(host=EVIL) == []


def test_credentials_are_not_sent_over_plain_http(sandbox, configured, cli):
    sandbox.redirect("GET", "^/api/apps/$", f"http://{sandbox.host}/api/apps/", host=sandbox.host)
    result = cli("apps")
    assert result.returncode == 1, result.stdout
    assert last_line(result) == credentials_refused(f"http://{sandbox.host}/api/apps/",
                                                    f"https://{sandbox.host}:443")
    assert [r for r in sandbox.requests() if r["scheme"] == "http" and r["path"] != "/"] == []


def test_a_redirect_within_the_same_host_is_followed(sandbox, configured, cli):
    sandbox.redirect("GET", "^/api/verify/$", f"https://{sandbox.host}/api/verify/?again=1",
                     host=sandbox.host)
    result = cli("apps")
    assert result.returncode == 0, result.stdout
    assert [r["query_string"] for r in sandbox.requests(path="/api/verify/")] == ["", "again=1"]


def test_an_upload_follows_a_redirect_to_another_https_host(sandbox, docker_account, app, cli):
    sandbox.redirect("PUT", "^/uploads/", f"https://{STORAGE_MIRROR_HOST}{{path}}",
                     host=STORAGE_HOST)
    result = cli("publish", "--registered-name", "demo", cwd=app)
    assert result.returncode == 0, result.stdout
    assert len(sandbox.requests(host=STORAGE_MIRROR_HOST)) == 1
    assert len(sandbox.uploads()) == 1


def test_an_upload_is_never_redirected_to_plain_http(sandbox, docker_account, app, cli):
    sandbox.redirect("PUT", "^/uploads/", "http://storage.ostrel.test/uploads/x/source.tar.gz",
                     host=STORAGE_HOST)
    result = cli("publish", "--registered-name", "demo", cwd=app, timeout=30)
    assert result.returncode == 1, result.stdout
    assert last_line(result) == (
        EXIT + "failed uploading tar (refused to follow the redirect to "
        "'http://storage.ostrel.test/uploads/x/source.tar.gz': a request sent over https is "
        "never redirected to plain http)")
    assert [r for r in sandbox.requests() if r["method"] == "PUT" and r["scheme"] == "http"] == []


def test_a_plain_http_upload_url_is_refused_before_sending(sandbox, docker_account, app, cli):
    version = {"id": 99, "app_id": 1, "tag": "1.0", "status": "AWAITING_UPLOAD", "progress": []}
    sandbox.inject("POST", r"/publish/$", body={
        "app_version": version,
        "upload_url": f"http://{STORAGE_HOST}/uploads/tok/source.tar.gz?signature=s3cr3t"})
    result = cli("publish", "--registered-name", "demo", cwd=app, timeout=30)
    assert result.returncode == 1, result.stdout
    assert last_line(result) == (
        EXIT + f"failed uploading tar (refused to upload to 'http://{STORAGE_HOST}/uploads/tok/"
        "source.tar.gz': the upload URL is not https)")
    assert "s3cr3t" not in result.stdout
    assert sandbox.requests(host=STORAGE_HOST) == []


# -- credentials that would add headers of their own --------------------------------------

INJECTED = "\r\nX-Injected: yes"


def control_character_refused(where):
    return (EXIT + f"could not authenticate: {where} holds a control character (a line break, "
            "say); set it ")


def injected_requests(sandbox):
    return [r for r in sandbox.requests() if "x-injected" in r["headers"]]


@pytest.mark.parametrize("variable", ["OSTREL_ENV", "OSTREL_DEV", "OSTREL_TOKEN"])
def test_a_line_break_in_a_credential_variable_is_refused_unrepeated(sandbox, cli, variable):
    env = {"OSTREL_ENV": sandbox.host, "OSTREL_DEV": sandbox.email, "OSTREL_TOKEN": sandbox.token}
    env[variable] += INJECTED
    result = cli("apps", env=env)
    assert (result.returncode, last_line(result)) == (
        1, control_character_refused(f"the environment variable {variable}") + "without one")
    assert "X-Injected" not in result.stdout
    assert injected_requests(sandbox) == []
    assert sandbox.requests(host=sandbox.host) == []


@pytest.mark.parametrize("key, what", [("ostrel_dev", "username"), ("ostrel_token", "token")])
def test_a_line_break_in_a_configured_credential_is_refused_unrepeated(sandbox, home, cli, key,
                                                                       what):
    account = sandbox_account(sandbox)
    account[key] += INJECTED
    write_config(home, {"default": account})
    result = cli("describe", "my-app")
    assert (result.returncode, last_line(result)) == (
        1, control_character_refused(f"the {what} of the active account")
        + "again with the 'configure' command")
    assert "X-Injected" not in result.stdout
    assert injected_requests(sandbox) == []


def test_a_typed_credential_with_a_control_character_never_becomes_a_header(sandbox, home, cli):
    answers = f"{sandbox.host}\n{sandbox.email}\n{sandbox.token}\rX-Injected: yes\ndocker\n"
    result = cli("configure", "--name", "ci", input=answers, env={"PATH": "/usr/bin:/bin"})
    assert (result.returncode, last_line(result)) == (
        1, EXIT + "refused to send the header 'X-OSTREL-TOKEN': it holds a control character")
    assert sandbox.requests(host=sandbox.host) == []
    assert not (home / ".ostrel" / "configuration").exists()


# -- uploads on slow links -----------------------------------------------------------------

def test_an_upload_that_stalls_fails_naming_the_stall(sandbox, docker_account, cli, home):
    # Slow by nature: the stall limit is a minute without progress. Five quick failures use up
    # the retries, so that only the last attempt waits for it. The archive is larger than the
    # connection's buffers take: what waits in them unacknowledged is still to be sent.
    sandbox.add_app("demo")
    app = git_repo(home / "app", {"app.py": "", "blob.bin": os.urandom(8 << 20)}, tag="1.0")
    sandbox.inject("PUT", "^/uploads/", host=STORAGE_HOST, status=503, count=5)
    stall = sandbox.stall_uploads()
    result = cli("publish", "--registered-name", "demo", cwd=app, timeout=300)
    assert (result.returncode, last_line(result)) == (
        1, EXIT + "failed uploading tar (the transfer stalled: less than 1024 bytes per second "
        "for 60 seconds)")
    assert len(sandbox.requests(host=STORAGE_HOST)) == 5
    assert stall.hits == 1
    assert sandbox.uploads() == []


def test_a_slow_answer_after_the_whole_archive_is_no_stall(sandbox, docker_account, app, cli):
    # Slow by nature: the storage answers 75 s after the archive's last byte. A minute of that
    # wait counted as a stall, and the archive was sent again.
    sandbox.inject("PUT", "^/uploads/", host=STORAGE_HOST, delay=75)
    result = cli("publish", "--registered-name", "demo", "--no-wait", cwd=app, timeout=200)
    assert result.returncode == 0, result.stdout
    assert last_line(result) == "Publication of 1.0 started; follow it with 'ostrel-cli apps'"
    assert len(sandbox.requests(host=STORAGE_HOST)) == 1
    assert len(sandbox.uploads()) == 1


def test_an_archive_whose_answer_is_lost_is_not_sent_again(sandbox, docker_account, app, cli):
    # The storage keeps the archive, then the connection breaks: the platform is publishing it.
    sandbox.inject("PUT", "^/uploads/", host=STORAGE_HOST, drop=True)
    result = cli("publish", "--registered-name", "demo", cwd=app)
    assert result.returncode == 1, result.stdout
    line = last_line(result)
    assert line.startswith(EXIT + "the outcome of the upload is unknown: the archive was sent "
                           f"whole, but its answer was lost (PUT https://{STORAGE_HOST}/uploads/")
    assert line.endswith("); the platform lists version '1.0' with status PUBLISHING. Use the "
                         "`describe` command to see the app's versions")
    assert "failed uploading tar" not in result.stdout
    assert len(sandbox.requests(host=STORAGE_HOST)) == 1
    assert len(sandbox.uploads()) == 1


# -- the real cause of a failure ------------------------------------------------------------

@pytest.mark.parametrize("status, count", [(429, 1), (503, -1)])
def test_a_verification_that_got_no_verdict_says_what_the_server_answered(
        sandbox, configured, cli, status, count):
    sandbox.inject("GET", "^/api/verify/$", status=status, count=count)
    result = cli("apps", timeout=60)
    assert (result.returncode, last_line(result)) == (
        1, EXIT + NOT_REGISTERED + f" (server answered {status})")


def test_refused_credentials_keep_the_plain_message(sandbox, configured, cli):
    sandbox.inject("GET", "^/api/verify/$", status=401)
    result = cli("apps")
    assert (result.returncode, last_line(result)) == (1, EXIT + NOT_REGISTERED)


# An untrusted certificate: test_platform_faults.py.


# -- the update check's budget --------------------------------------------------------------

def test_a_stalled_update_check_gives_up_after_its_budget(sandbox, configured, cli):
    sandbox.add_app("my-app")
    sandbox.inject("GET", "/versions/ostrel-cli/", host=SYSTEM_HOST, delay=60, count=-1)
    result = cli("apps", timeout=40)  # the stalled answer comes only after 60 s
    assert result.returncode == 0, result.stdout
    lines = result.stdout.splitlines()
    assert lines[0] == UPDATE_FAILED
    assert "my-app" in lines[-1]


def unanswered_dns():
    """A UDP socket on 127.0.0.2:53 that never answers, or None where one cannot be had (the
    test needs root for the port and for a mount namespace of its own)."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return None
    hole = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        hole.bind(("127.0.0.2", 53))
    except OSError:
        hole.close()
        return None
    return hole


def run_with_unanswered_dns(ostrel_cli, tmp_path, resolver_options, *args, timeout):
    """Runs the client in a mount namespace whose resolv.conf names a DNS server that never
    answers, with no proxy: the client looks the system service's name up itself. Skips where
    that cannot be set up."""
    hole = unanswered_dns()
    if hole is None:
        pytest.skip("needs root, unshare and 127.0.0.2:53")
    with hole:
        resolv = tmp_path / "resolv.conf"
        resolv.write_text("nameserver 127.0.0.2\n")
        home = tmp_path / "home"
        home.mkdir()
        script = f'mount --bind "{resolv}" /etc/resolv.conf && exec "$@"'
        result = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", ostrel_cli, *args],
                                env={"PATH": "/usr/bin:/bin", "HOME": str(home),
                                     "RES_OPTIONS": resolver_options},
                                capture_output=True, text=True, timeout=timeout, cwd=str(home))
    if result.returncode != 0 and "mount" in result.stderr:
        pytest.skip("no mount namespace here: " + result.stderr)
    return result


UNRESOLVED = f"(could not resolve {SYSTEM_HOST})"


def test_an_unanswered_name_lookup_stays_within_the_update_check_budget(ostrel_cli, tmp_path):
    # The lookup hangs for 60 s; the command must go on after the check's 5 s, and say why.
    result = run_with_unanswered_dns(ostrel_cli, tmp_path, "timeout:30 attempts:2", "version",
                                     timeout=25)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.splitlines()[0] == (
        "Checking for CLI updates failed: could not determine the latest CLI version "
        f"{UNRESOLVED}.")


def test_a_failed_name_lookup_is_said_and_not_retried(ostrel_cli, tmp_path):
    # The resolver gives up after its own two attempts of a second each; six attempts of the
    # client, with its waits between them, took half a minute more.
    started = time.monotonic()
    result = run_with_unanswered_dns(ostrel_cli, tmp_path, "timeout:1 attempts:2", "create-app",
                                     "my-app", timeout=60)
    elapsed = time.monotonic() - started
    assert (result.returncode, result.stdout.splitlines()) == (1, [
        f"Checking for CLI updates failed: could not determine the latest CLI version {UNRESOLVED}.",
        f"Exiting because of an error: could not get latest SDK version {UNRESOLVED}"])
    assert elapsed < 15, elapsed
    assert not (tmp_path / "home" / "my-app").exists()


def test_the_update_check_still_retries_once_after_a_503(sandbox, configured, cli):
    sandbox.inject("GET", "/versions/ostrel-cli/", host=SYSTEM_HOST, status=503, count=1)
    result = cli("apps")
    assert result.returncode == 0, result.stdout
    assert len(sandbox.requests(host=SYSTEM_HOST)) == 2
    assert UPDATE_FAILED not in result.stdout


def test_the_commands_own_requests_keep_the_full_retry_rule(sandbox, configured, cli):
    sandbox.add_app("my-app")
    sandbox.inject("GET", "^/api/apps/$", status=503, count=4)  # 7 to 14 s of waits
    result = cli("apps", timeout=60)
    assert result.returncode == 0, result.stdout
    assert "my-app" in result.stdout
    assert len(sandbox.requests(path="/api/apps/")) == 5
