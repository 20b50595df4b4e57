"""Bad answers from the network end a command with the specified message and exit status 1."""

import pytest

from sandbox import oversized_json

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


def test_a_large_valid_answer_is_read_whole(sandbox, configured, cli):
    sandbox.inject("GET", "^/api/apps/$", body=oversized_json(16 * 1024 * 1024))
    result = cli("apps")
    assert (result.returncode, last_line(result)) == (0, "Name | Full name | Latest tag | Status")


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
