"""One connection per host and run: requests reuse it, a failed one is replaced."""

import time

import pytest

from fixtures.helpers import git_repo
from sandbox import STORAGE_HOST, SYSTEM_HOST


def tunnels(sandbox):
    """Connections per host, as {host: count}, CONNECT tunnels and plain ones alike."""
    counts = {}
    for connection in sandbox.connections():
        counts[connection["host"]] = counts.get(connection["host"], 0) + 1
    return counts


def test_describe_opens_one_connection_per_host(sandbox, configured, cli):
    sandbox.add_app("my-app", versions=["0.1", "0.2"])
    result = cli("describe", "my-app")
    assert result.returncode == 0, result.stdout
    assert len(sandbox.requests(host=sandbox.host)) == 3  # verify, app, versions
    # The probe is plain HTTP to the proxy, named after its host.
    probe_host = sandbox.requests()[1]["host"]
    assert tunnels(sandbox) == {SYSTEM_HOST: 1, probe_host: 1, sandbox.host: 1}


def test_publish_opens_one_connection_per_host_besides_the_publication_request(sandbox, docker_account, cli, home):
    app = git_repo(home / "app", {"app.py": "print('hi')\n"}, tag="1.0")
    sandbox.add_app("demo")
    sandbox.set_publish_steps(["VALIDATING", "BUILDING"])
    result = cli("publish", "--registered-name", "demo", cwd=app)
    assert result.returncode == 0, result.stdout
    assert len(sandbox.uploads()) == 1
    assert len(sandbox.requests(host=sandbox.host, path=r"/api/app_versions/\d+/")) >= 2
    counts = tunnels(sandbox)
    # The publication request, which must never reach the platform twice, gets a connection of
    # its own: libcurl resends a request silently when a reused connection turns out dead.
    assert (counts[SYSTEM_HOST], counts[sandbox.host], counts[STORAGE_HOST]) == (1, 2, 1)


@pytest.mark.parametrize("path, connections", [
    # The last request: its retry's connection is the second one.
    (r"^/api/apps/\d+/app_versions/$", 2),
    # The app lookup: its retry has a connection of its own, closed after the answer (a host
    # keeps one idle connection at most), and the versions request opens the third.
    (r"^/api/apps/$", 3),
])
def test_a_reset_connection_is_replaced_and_the_request_retried(sandbox, configured, cli, path,
                                                                connections):
    sandbox.add_app("my-app", versions=["0.1"])
    sandbox.inject("GET", path, reset=True, count=1)
    result = cli("describe", "my-app")
    assert result.returncode == 0, result.stdout
    assert "0.1" in result.stdout
    assert len(sandbox.requests(path=path)) == 2
    assert tunnels(sandbox)[sandbox.host] == connections


def test_reuse_can_be_switched_off_for_comparisons(sandbox, configured, cli):
    sandbox.add_app("my-app", versions=["0.1"])
    result = cli("describe", "my-app", env={"OSTREL_HTTP_REUSE": "0"})
    assert result.returncode == 0, result.stdout
    assert tunnels(sandbox)[sandbox.host] == 3
    assert tunnels(sandbox)[SYSTEM_HOST] == 1


@pytest.mark.parametrize("sandbox", [100], indirect=True)
def test_latency_holds_back_every_round_trip(sandbox, configured, cli):
    started = time.monotonic()
    result = cli("apps")
    elapsed = time.monotonic() - started
    assert result.returncode == 0, result.stdout
    # Update check: connection, CONNECT, TLS, request; probe: connection, request; verify and
    # apps: connection, CONNECT, TLS, then two requests. A loaded machine only adds to this.
    assert elapsed >= 11 * 0.1
    assert sandbox.latency == 0.1
    # Set-up costs as the sandbox recorded them: TCP, CONNECT and one TLS 1.3 flight per tunnel.
    assert [(c["scheme"], c["round_trips"], c.get("tls")) for c in sandbox.connections()] == [
        ("https", 3, "TLSv1.3"), ("http", 1, None), ("https", 3, "TLSv1.3")]


def platform_requests(sandbox):
    return [(r["method"], r["path"]) for r in sandbox.requests(host=sandbox.host)]


def describe_requests(app):
    return [("GET", "/api/verify/"), ("GET", "/api/apps/"),
            ("GET", f"/api/apps/{app['id']}/app_versions/")]


def test_a_connection_the_server_closed_while_idle_is_replaced_before_the_next_request(
        sandbox, configured, cli):
    app = sandbox.add_app("my-app", versions=["0.1"])
    sandbox.set_idle_close("answered")
    result = cli("describe", "my-app")
    assert result.returncode == 0, result.stdout
    # Each request reached the platform once, each on a new connection.
    assert platform_requests(sandbox) == describe_requests(app)
    assert tunnels(sandbox)[sandbox.host] == 3


def test_a_request_meeting_the_server_closing_its_idle_connection_is_sent_again_once(
        sandbox, configured, cli):
    app = sandbox.add_app("my-app", versions=["0.1"])
    sandbox.set_idle_close("racing")
    result = cli("describe", "my-app")
    assert result.returncode == 0, result.stdout
    assert "0.1" in result.stdout
    # The server closed each kept-alive connection as the next request came in, unread; the
    # client sent that request once more at once, on a new connection, where it was served.
    assert [(d["method"], d["path"]) for d in sandbox.discarded(host=sandbox.host)] == \
        describe_requests(app)[1:]
    assert platform_requests(sandbox) == describe_requests(app)
    assert tunnels(sandbox)[sandbox.host] == 3


def test_no_request_of_publish_is_sent_more_than_twice_on_closing_connections(
        sandbox, docker_account, cli, home):
    app = git_repo(home / "app", {"app.py": "print('hi')\n"}, tag="1.0")
    sandbox.add_app("demo")
    sandbox.set_publish_steps(["VALIDATING", "BUILDING"])
    sandbox.set_idle_close("racing")
    result = cli("publish", "--registered-name", "demo", cwd=app)
    assert result.returncode == 0, result.stdout
    assert len(sandbox.uploads()) == 1
    discarded = [(d["method"], d["path"]) for d in sandbox.discarded()]
    polls = [r for r in platform_requests(sandbox) if r[1].startswith("/api/app_versions/")]
    assert len(polls) >= 2
    # Each poll met one closing connection, and one only: the publication request's own
    # connection is closed by the client after the answer, never kept for a later request.
    assert discarded.count(polls[0]) == len(polls), discarded
    assert not [d for d in discarded if d[0] == "POST"]


def test_a_lost_answer_on_a_kept_alive_connection_is_asked_again_once_then_the_retry_rule_applies(
        sandbox, configured, cli):
    app = sandbox.add_app("my-app", versions=["0.1"])
    versions = describe_requests(app)[2][1]
    sandbox.inject("GET", "^" + versions + "$", drop=True, count=2)
    started = time.monotonic()
    result = cli("describe", "my-app")
    assert result.returncode == 0, result.stdout
    # Dropped on the kept-alive connection: sent again at once on a new one, where it was
    # dropped again; that failure went to the retry rule, which waited and tried a third time.
    assert platform_requests(sandbox).count(("GET", versions)) == 3
    assert tunnels(sandbox)[sandbox.host] == 3
    assert time.monotonic() - started >= 1.0  # the retry rule's first wait
