"""Fault injection of the sandbox, seen by curl and by a Python client through the proxy."""

import http.client
import json
import socket
import subprocess

import pytest

from sandbox import oversized_json
from sandbox_client import request

VERSIONS = "https://system.ostrel.io/api/v1/versions/ostrel/"


def status_of(sandbox, url=VERSIONS, method="GET"):
    return request(sandbox, method, url).status


def test_an_injected_status_replaces_the_answer_for_count_requests(sandbox):
    sandbox.inject("GET", r"/versions/ostrel/$", status=503, count=2)
    assert [status_of(sandbox) for _ in range(3)] == [503, 503, 200]


@pytest.mark.parametrize("rule, hit", [
    (dict(method="POST", path_regex="/versions/"), False),
    (dict(method="GET", path_regex="/versions/ostrel-cli/"), False),
    (dict(method="GET", path_regex="/versions/", host="dev.ostrel.test"), False),
    (dict(method="*", path_regex="^/api/v1/", host="system.ostrel.io"), True),
    (dict(method=None, path_regex="ostrel/$"), True),
])
def test_faults_match_by_method_path_and_host(sandbox, rule, hit):
    sandbox.inject(status=418, **rule)
    assert status_of(sandbox) == (418 if hit else 200)


def test_count_below_zero_applies_to_every_request(sandbox):
    sandbox.inject("GET", "/versions/", status=500, count=-1)
    assert [status_of(sandbox) for _ in range(4)] == [500] * 4
    sandbox.reset()
    assert status_of(sandbox) == 200


@pytest.mark.parametrize("body, expected", [
    ('{"latest_stable": ', b'{"latest_stable": '),            # malformed JSON
    ({"latest_stable": 14}, b'{"latest_stable": 14}'),          # wrong-typed JSON
    (b"\x00\xff", b"\x00\xff"),
])
def test_an_injected_body_is_sent_verbatim_with_status_200(sandbox, body, expected):
    sandbox.inject("GET", "/versions/ostrel/", body=body)
    answer = request(sandbox, "GET", VERSIONS)
    assert (answer.status, answer.body) == (200, expected)


def test_an_oversized_body_arrives_whole_and_is_valid_json(sandbox):
    sandbox.inject("GET", "/versions/ostrel/", body=oversized_json(8 * 1024 * 1024))
    answer = request(sandbox, "GET", VERSIONS)
    assert len(answer.body) == 8 * 1024 * 1024
    assert set(answer.json()) == {"detail"}


def test_a_delay_holds_the_answer_back(sandbox):
    sandbox.inject("GET", "/versions/ostrel/", delay=3)
    with pytest.raises((socket.timeout, TimeoutError, OSError)):
        request(sandbox, "GET", VERSIONS, timeout=0.5)
    assert status_of(sandbox) == 200  # the rule was used up by the first request


def test_a_reset_cuts_the_connection_mid_body(sandbox):
    sandbox.inject("GET", "/versions/ostrel/", reset=True, body=oversized_json(200000))
    with pytest.raises((http.client.IncompleteRead, ConnectionResetError)):
        request(sandbox, "GET", VERSIONS)
    sandbox.inject("GET", "/versions/ostrel/", reset=True)
    result = subprocess.run(["curl", "-sS", "--proxy", sandbox.proxy_url, "--cacert",
                             sandbox.ca_path, VERSIONS], capture_output=True, text=True, timeout=30)
    assert result.returncode in (18, 56)  # partial file / failure receiving data
    assert json.loads(request(sandbox, "GET", VERSIONS).body)["latest_stable"] == "14.1.0"


def test_faults_reach_plain_http_and_every_logged_request_counts(sandbox):
    sandbox.inject("GET", "^/$", host="probe.ostrel.io", reset=True)
    result = subprocess.run(["curl", "-sS", "--proxy", sandbox.proxy_url, "http://probe.ostrel.io/"],
                            capture_output=True, text=True, timeout=30)
    assert result.returncode != 0
    assert status_of(sandbox, "http://probe.ostrel.io/") == 200
    assert len(sandbox.requests(host="probe.ostrel.io")) == 2


def test_a_stalled_upload_is_read_no_further_and_never_answered(sandbox):
    upload = "https://storage.ostrel.test/uploads/token/source.tar.gz"
    sandbox.inject("PUT", "^/uploads/", host="storage.ostrel.test", status=503)
    stall = sandbox.stall_uploads(after_bytes=100)
    # Rules apply in the order they were added: the status first, then the stall.
    assert request(sandbox, "PUT", upload, body=b"x" * 1000).status == 503
    with pytest.raises((socket.timeout, TimeoutError, OSError)):
        request(sandbox, "PUT", upload, body=b"x" * 1000, timeout=1)
    assert stall.hits == 1
    assert len(sandbox.requests(host="storage.ostrel.test")) == 1  # a stalled one is not logged
    # Used up: the next upload is read and answered (the token names no publication).
    assert request(sandbox, "PUT", upload, body=b"x" * 1000).status == 403
