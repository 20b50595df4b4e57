"""Bad answers from the network end a command with the specified message and exit status 1."""

import os
import shutil
import subprocess

import pytest

from sandbox import SYSTEM_HOST, oversized_json

EXIT = "Exiting because of an error: "


def last_line(result):
    return result.stdout.splitlines()[-1]


@pytest.mark.parametrize("body, message", [
    ('{"count": 1, "results": [', None),  # the parser's own wording
    ({"count": "many", "results": []}, "cannot decode appsResponse.count: expected integer, got string"),
    ({"count": 1, "results": [{"id": "1"}]}, "cannot decode App.id: expected integer, got string"),
    ([1, 2], "cannot decode appsResponse: expected object, got array"),
])
def test_malformed_or_wrong_typed_json_is_a_decoding_error(sandbox, configured, cli, body, message):
    sandbox.inject("GET", "^/api/apps/$", body=body)
    result = cli("apps")
    assert result.returncode == 1
    assert last_line(result).startswith(EXIT)
    if message is not None:
        assert last_line(result) == EXIT + message
    assert "The following apps" not in result.stdout


MiB = 1024 * 1024


def test_a_large_valid_answer_is_read_whole(sandbox, configured, cli):
    sandbox.inject("GET", "^/api/apps/$", body=oversized_json(4 * MiB))
    result = cli("apps")
    assert (result.returncode, last_line(result)) == (0, "Name | Full name | Latest tag | Status")


# -- answers that would exhaust memory ------------------------------------------------------

@pytest.fixture
def versions_of_my_app(sandbox):
    """The path of my-app's versions list, which describe reports errors of as they are."""
    app = sandbox.add_app("my-app")
    return f"/api/apps/{app['id']}/app_versions/"


def test_a_json_answer_beyond_its_limit_is_refused_at_once(sandbox, configured, cli,
                                                           versions_of_my_app):
    sandbox.inject("GET", f"^{versions_of_my_app}$", body=oversized_json(4 * MiB + 1), count=-1)
    result = cli("describe", "my-app")
    assert (result.returncode, last_line(result)) == (
        1, EXIT + f"unable to execute request on '{versions_of_my_app}' (answer too large: more "
        "than 4 MiB)")
    assert len(sandbox.requests(path=versions_of_my_app)) == 1


def test_nesting_beyond_any_record_is_refused_as_it_opens(sandbox, configured, cli):
    levels = 100000  # each level costs the parser an allocation: 16 MiB of them, 632 MiB
    sandbox.inject("GET", "^/api/apps/$", body='{"unknown": ' + "[" * levels + "]" * levels + "}")
    result = cli("apps")
    assert (result.returncode, last_line(result)) == (1, EXIT + "JSON nested deeper than 64 levels")


def test_a_long_400_answer_is_cut_in_the_error(sandbox, configured, cli, versions_of_my_app):
    body = "<html>" + "x" * 100000 + "</html>"
    sandbox.inject("GET", f"^{versions_of_my_app}$", status=400, body=body)
    result = cli("describe", "my-app")
    assert (result.returncode, last_line(result)) == (
        1, EXIT + body[:1024] + f"... ({len(body) - 1024} more bytes)")


def test_an_oversized_client_download_is_said_to_be_too_large_and_not_retried(
        sandbox, cli, client_env, ostrel_cli, tmp_path):
    # Announced larger than the limit: refused before a byte of it is kept.
    sandbox.inject("GET", "^/api/v1/get-cli/$", host=SYSTEM_HOST, body=b"PK",
                   headers=[("Content-Length", str(256 * MiB + 1))], count=-1)
    client = tmp_path / "install" / "ostrel-cli"
    client.parent.mkdir()
    shutil.copy2(ostrel_cli, client)
    result = subprocess.run([str(client), "upgrade"], env=client_env(), capture_output=True,
                            text=True, timeout=60, cwd=str(client.parent))
    assert (result.returncode, result.stdout) == (
        1, EXIT + "unable to execute request on 'api/v1/get-cli/?platform=linux' (answer too "
        "large: more than 256 MiB)\n")
    assert len(sandbox.requests(host=SYSTEM_HOST, path="/api/v1/get-cli/")) == 1
    assert [p.name for p in client.parent.iterdir()] == ["ostrel-cli"]


def test_server_errors_are_retried_until_an_answer_comes(sandbox, configured, cli):
    sandbox.add_app("my-app")
    sandbox.inject("GET", "^/api/apps/$", status=503, count=2)
    result = cli("apps")
    assert result.returncode == 0, result.stdout
    assert "my-app" in result.stdout
    assert len(sandbox.requests(path="/api/apps/")) == 3


def test_server_errors_outlasting_the_retries_fail_the_command(sandbox, configured, cli):
    sandbox.inject("GET", "^/api/apps/$", status=500, count=-1)
    result = cli("describe", "my-app", timeout=120)
    assert (result.returncode, last_line(result)) == (1, EXIT + "could not get registered app")
    assert len(sandbox.requests(path="/api/apps/")) == 6


def test_connections_cut_mid_answer_are_retried_then_reported(sandbox, configured, cli):
    sandbox.inject("POST", "/api/manifest/reset/", reset=True, body=oversized_json(200000), count=-1)
    result = cli("clear", timeout=120)
    assert result.returncode == 1
    assert last_line(result).startswith(EXIT + "could not clear entities and entity types: POST "
                                        f"https://{sandbox.host}/api/manifest/reset/: ")
    assert len(sandbox.requests(path="/api/manifest/reset/")) == 6


def test_a_400_answer_shows_its_details(sandbox, configured, cli):
    sandbox.inject("GET", "^/api/apps/$", status=400,
                   body=[{"field": "limit", "detail": "too large"}, {"detail": "bad"}])
    result = cli("apps")
    # getApps replaces every request error by its own text.
    assert (result.returncode, last_line(result)) == (1, EXIT + "could not get registered apps")


def test_a_server_with_an_untrusted_certificate_is_refused_at_once(sandbox, configured, cli):
    bundle = "/etc/ssl/certs/ca-certificates.crt"
    result = cli("apps", env={"SSL_CERT_FILE": bundle}, timeout=30)
    assert result.returncode == 1
    lines = result.stdout.splitlines()
    assert lines[0] == "Checking for CLI updates failed: could not determine the latest CLI version."
    # The specified text, then the real cause: the trust store, not the server, is at fault.
    assert lines[1].startswith(EXIT + "unable to verify credentials. Please try again later. "
                               "(TLS: SSL certificate problem: ")
    assert lines[1].endswith(f"; SSL_CERT_FILE={bundle})")
    assert len(lines) == 2
    assert not sandbox.requests(path="/api/verify/")
    # Not retried: the system service and the platform were each contacted once.
    assert len(sandbox.connections(host="system.ostrel.io")) == 1
    assert len(sandbox.connections(host=sandbox.host)) == 1


@pytest.mark.parametrize("variable", ["SSL_CERT_FILE", "CURL_CA_BUNDLE"])
def test_a_trust_store_that_is_a_pipe_is_refused_at_once(sandbox, configured, cli, tmp_path,
                                                         variable):
    # Opened by the TLS library, a FIFO nobody writes to held every command for ever.
    fifo = tmp_path / "bundle.pem"
    os.mkfifo(fifo)
    env = {"SSL_CERT_FILE": "", variable: str(fifo)}
    refused = (f"cannot use {variable}={fifo}: it is neither a regular file nor a folder (a pipe, "
               f"device or socket); set {variable} to a file of trusted certificates")
    version = cli("version", env=env, timeout=30)
    assert version.returncode == 0, version.stdout
    assert version.stdout.splitlines()[0] == f"Checking for CLI updates failed: {refused}."
    assert version.stdout.splitlines()[1].startswith("Version:")
    apps = cli("apps", env=env, timeout=30)
    assert (apps.returncode, last_line(apps)) == (1, EXIT + refused)
    assert not sandbox.requests(path="/api/verify/")
    assert not sandbox.connections(host=SYSTEM_HOST)
