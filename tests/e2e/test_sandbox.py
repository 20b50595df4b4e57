"""The sandbox's own logic: routing, authentication, paging, publication progress, faults."""

import gzip
import io
import json
import subprocess
import tarfile
import zipfile

import pytest

from sandbox_client import request


def api(sandbox, path, **kw):
    return f"https://{sandbox.host}/{path}"


def get(sandbox, path, auth=True, **kw):
    creds = (sandbox.email, sandbox.token) if auth is True else auth
    return request(sandbox, "GET", api(sandbox, path), auth=creds, **kw)


def tar_gz(files):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz") as tar:
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


@pytest.mark.parametrize("headers, status", [
    ({"X-OSTREL-DEV": "dev@ostrel.test", "X-OSTREL-TOKEN": "sandbox-token-0123456789"}, 204),
    ({"x-ostrel-dev": "dev@ostrel.test", "x-ostrel-token": "sandbox-token-0123456789"}, 204),
    ({"X-OSTREL-DEV": "dev@ostrel.test", "X-OSTREL-TOKEN": "wrong"}, 401),
    ({"X-OSTREL-DEV": "nobody@ostrel.test", "X-OSTREL-TOKEN": "sandbox-token-0123456789"}, 401),
    ({}, 401),
])
def test_verify_checks_the_credential_headers(sandbox, headers, status):
    answer = request(sandbox, "GET", api(sandbox, "api/verify/"), headers=headers)
    assert answer.status == status


def test_verify_ignores_basic_authentication_and_knows_added_users(sandbox):
    assert get(sandbox, "api/verify/").status == 401
    sandbox.add_user("ann@example.test", "tok-ann")
    headers = {"X-OSTREL-DEV": "ann@example.test", "X-OSTREL-TOKEN": "tok-ann"}
    assert request(sandbox, "GET", api(sandbox, "api/verify/"), headers=headers).status == 204


@pytest.mark.parametrize("auth", [None, ("dev@ostrel.test", "wrong"), ("x@y", "")])
def test_resources_require_basic_authentication(sandbox, auth):
    assert get(sandbox, "api/apps/", auth=auth).status == 401


def test_apps_are_paged_with_count_limit_and_offset(sandbox):
    sandbox.add_apps(250)
    seen = []
    for offset in (0, 100, 200):
        page = get(sandbox, f"api/apps/?limit=100&offset={offset}").json()
        assert page["count"] == 250
        seen += [a["short_name"] for a in page["results"]]
    assert seen == [f"app-{i:03d}" for i in range(250)]
    beyond = get(sandbox, "api/apps/?limit=100&offset=300").json()
    assert (beyond["count"], beyond["results"]) == (250, [])
    default = get(sandbox, "api/apps/").json()
    assert len(default["results"]) == 20


def test_apps_filter_by_short_and_full_name(sandbox):
    sandbox.add_app("my-app", "team.my-app")
    sandbox.add_app("my-app", "other.my-app")
    sandbox.add_app("else")
    by_short = get(sandbox, "api/apps/?short_name=my-app").json()
    assert sorted(a["full_name"] for a in by_short["results"]) == ["other.my-app", "team.my-app"]
    by_full = get(sandbox, "api/apps/?full_name=team.my-app").json()
    assert [a["full_name"] for a in by_full["results"]] == ["team.my-app"]
    assert by_full["count"] == 1


def test_app_versions_show_who_created_them_newest_first(sandbox):
    app = sandbox.add_app("shapes", versions=[
        {"tag": "1.0.0"},
        {"tag": "1.1.0", "created_by": "deleted_user"},
        {"tag": "1.2.0", "created_by": "pipeline", "status": "FAILED"},
    ])
    assert app["latest_app_version"] == {"tag": "1.2.0", "status": "FAILED"}
    page = get(sandbox, f"api/apps/{app['id']}/app_versions/?offset=0&limit=10").json()
    assert [v["tag"] for v in page["results"]] == ["1.2.0", "1.1.0", "1.0.0"]
    pipeline, deleted, user = page["results"]
    assert user["created_by_type"] == "User"
    assert user["created_by_instance"] == {"id": 1, "first_name": "Dee", "last_name": "Veloper",
                                           "email": "dev@ostrel.test"}
    assert (deleted["created_by_type"], deleted["created_by_instance"]) == ("User", None)
    assert pipeline["created_by_type"] != "User"
    assert set(pipeline["created_by_context"]["github_actions"]) == {
        "github_actor", "github_sha", "github_ref_name", "github_workflow_url"}
    one = get(sandbox, f"api/app_versions/{user['id']}/").json()
    assert one["tag"] == "1.0.0" and one["status"] == "PUBLISHED"


def publish(sandbox, app_id, body):
    return request(sandbox, "POST", api(sandbox, f"api/apps/{app_id}/publish/"), body=body,
                   auth=(sandbox.email, sandbox.token))


@pytest.mark.parametrize("body, details", [
    ({"python_version": "3.10"}, [{"detail": "This field is required.", "field": "tag"}]),
    ({"tag": "", "python_version": "3.10"},
     [{"detail": "This field may not be blank.", "field": "tag"}]),
    ({"tag": "release_1", "python_version": "3.10"},
     [{"detail": "Enter a tag of at most 20 letters, numbers, dots or hyphens.", "field": "tag"}]),
    ({"tag": "a" * 21, "python_version": "3.10"},
     [{"detail": "Enter a tag of at most 20 letters, numbers, dots or hyphens.", "field": "tag"}]),
    ({"tag": "1.0.0", "python_version": "3.6"},
     [{"detail": '"3.6" is not a valid choice.', "field": "python_version"}]),
    ({"tag": "1.0.0"}, [{"detail": "This field is required.", "field": "python_version"}]),
    ({"tag": "1.0.0", "python_version": "3.10", "extra": 1},
     [{"detail": "Unknown field.", "field": "extra"}]),
    ({"tag": "1.0.0", "python_version": "3.10", "created_by_context": {"github_actions": {}}},
     [{"detail": "'github_actions' must hold the text keys github_actor, github_sha, "
                 "github_ref_name, github_workflow_url.", "field": "created_by_context"}]),
    ({"tag": "0.9.0", "python_version": "3.10"},
     [{"detail": "A version with tag '0.9.0' already exists for this app.", "field": "tag"}]),
])
def test_publish_refuses_bad_requests_with_a_detail_array(sandbox, body, details):
    app = sandbox.add_app("shapes", versions=["0.9.0"])
    answer = publish(sandbox, app["id"], body)
    assert (answer.status, answer.json()) == (400, details)
    assert len(get(sandbox, f"api/apps/{app['id']}/app_versions/").json()["results"]) == 1


def test_publish_requires_json_and_a_known_app(sandbox):
    app = sandbox.add_app("shapes")
    plain = request(sandbox, "POST", api(sandbox, f"api/apps/{app['id']}/publish/"),
                    body=b'{"tag": "1", "python_version": "3.10"}',
                    headers={"Content-Type": "text/plain"}, auth=(sandbox.email, sandbox.token))
    assert plain.status == 415
    assert publish(sandbox, 9999, {"tag": "1", "python_version": "3.10"}).status == 404


def poll(sandbox, version_id):
    v = get(sandbox, f"api/app_versions/{version_id}/").json()
    return v["status"], [(s["name"], s["status"], s["detail"]) for s in v["progress"]]


def start_publication(sandbox, context=None):
    app = sandbox.add_app("shapes")
    body = {"tag": "1.0.0", "python_version": "3.10"}
    if context is not None:
        body["created_by_context"] = context
    answer = publish(sandbox, app["id"], body)
    assert answer.status == 200
    return answer.json()


def upload(sandbox, url, data):
    return request(sandbox, "PUT", url, body=data, headers={"Content-Type": "application/gzip"})


def test_publication_waits_for_the_archive_then_advances_one_step_per_poll(sandbox):
    sandbox.set_publish_steps(["CHECK", "BUILD", "PUBLISHING"], warnings={"BUILD": ["w1", "w2"]})
    published = start_publication(sandbox)
    vid = published["app_version"]["id"]
    assert published["app_version"]["created_by_type"] == "User"
    assert published["upload_url"].startswith("https://storage.ostrel.test/")
    assert poll(sandbox, vid) == ("AWAITING_UPLOAD", [
        ("CHECK", "AWAITING", []), ("BUILD", "AWAITING", []), ("PUBLISHING", "AWAITING", [])])
    archive = tar_gz({"app.py": b"print('hi')\n"})
    assert upload(sandbox, published["upload_url"], archive).status == 200
    assert sandbox.uploads() == [archive]
    assert [poll(sandbox, vid) for _ in range(5)] == [
        ("PUBLISHING", [("CHECK", "IN_PROGRESS", []), ("BUILD", "AWAITING", []),
                        ("PUBLISHING", "AWAITING", [])]),
        ("PUBLISHING", [("CHECK", "FINISHED", []), ("BUILD", "IN_PROGRESS", []),
                        ("PUBLISHING", "AWAITING", [])]),
        ("PUBLISHING", [("CHECK", "FINISHED", []), ("BUILD", "FINISHED_WITH_WARNINGS", ["w1", "w2"]),
                        ("PUBLISHING", "IN_PROGRESS", [])]),
        ("PUBLISHED", [("CHECK", "FINISHED", []), ("BUILD", "FINISHED_WITH_WARNINGS", ["w1", "w2"]),
                       ("PUBLISHING", "FINISHED", [])]),
        ("PUBLISHED", [("CHECK", "FINISHED", []), ("BUILD", "FINISHED_WITH_WARNINGS", ["w1", "w2"]),
                       ("PUBLISHING", "FINISHED", [])]),
    ]


def test_a_failing_step_ends_the_publication_and_leaves_later_steps_waiting(sandbox):
    sandbox.set_publish_steps(["CHECK", "BUILD", "PUBLISHING"], fail_at="BUILD",
                              fail_detail=["missing module", "see log"])
    published = start_publication(sandbox)
    upload(sandbox, published["upload_url"], tar_gz({"a": b"1"}))
    states = [poll(sandbox, published["app_version"]["id"]) for _ in range(4)]
    assert states[2:] == [("FAILED", [("CHECK", "FINISHED", []),
                                      ("BUILD", "ERROR", ["missing module", "see log"]),
                                      ("PUBLISHING", "AWAITING", [])])] * 2


def test_pipeline_publication_keeps_its_context(sandbox):
    context = {"gitlab_cicd": {"gitlab_user_name": "ann", "gitlab_user_email": "a@b",
                               "ci_commit_sha": "abc", "ci_commit_ref_name": "1.0.0",
                               "ci_pipeline_url": "https://ci/1"}}
    version = start_publication(sandbox, context)["app_version"]
    assert version["created_by_context"] == context
    assert version["created_by_type"] != "User"
    assert start_publication(sandbox, {})["app_version"]["created_by_context"] == {}


@pytest.mark.parametrize("data, status", [
    (b"not gzip at all", 400),
    (b"\x1f\x8b\x08\x00broken", 400),
    (gzip.compress(b"tar bytes", mtime=0), 200),  # a fixed time: the same test id in every run
])
def test_storage_keeps_only_gzip_uploads(sandbox, data, status):
    published = start_publication(sandbox)
    answer = upload(sandbox, published["upload_url"], data)
    assert answer.status == status
    assert sandbox.uploads() == ([data] if status == 200 else [])


def test_storage_refuses_unknown_upload_urls(sandbox):
    answer = upload(sandbox, "https://storage.ostrel.test/uploads/forged/source.tar.gz",
                    gzip.compress(b"x"))
    assert answer.status == 403


@pytest.mark.parametrize("body, status", [
    ({"ostrel_dev": "dev@ostrel.test", "ostrel_token": "sandbox-token-0123456789"}, 204),
    ({"ostrel_dev": "dev@ostrel.test", "ostrel_token": "wrong"}, 403),
    ({"ostrel_dev": "nobody@ostrel.test", "ostrel_token": "x"}, 404),
    ({"ostrel_dev": "dev@ostrel.test"}, 400),
])
def test_manifest_reset_answers_by_credentials_in_the_body(sandbox, body, status):
    answer = request(sandbox, "POST", api(sandbox, "api/manifest/reset/"), body=body)
    assert answer.status == status


def test_system_service_announces_versions_and_serves_the_client(sandbox):
    system = "https://system.ostrel.io/api/v1/"
    sandbox.set_latest("ostrel-cli", "v2.0.0")
    sandbox.set_latest("ostrel-connector", None)
    assert request(sandbox, "GET", system + "versions/ostrel-cli/").json()["latest_stable"] == "v2.0.0"
    assert request(sandbox, "GET", system + "versions/ostrel/").json()["latest_stable"] == "14.1.0"
    assert "latest_stable" not in request(sandbox, "GET", system + "versions/ostrel-connector/").json()
    assert request(sandbox, "GET", system + "versions/unknown/").status == 404
    download = request(sandbox, "GET", system + "get-cli/?platform=linux")
    with zipfile.ZipFile(io.BytesIO(download.body)) as zf:
        [entry] = zf.infolist()
        assert entry.filename == "ostrel-cli"
        assert (entry.external_attr >> 16) & 0o777 == 0o755
    sandbox.set_cli_download([("dir/", b"", 0o755), ("dir/ostrel-cli", b"x", 0o755)])
    download = request(sandbox, "GET", system + "get-cli/?platform=linux")
    assert len(zipfile.ZipFile(io.BytesIO(download.body)).namelist()) == 2


def test_plain_http_requests_get_the_probe_answer(sandbox):
    assert request(sandbox, "GET", "http://probe.ostrel.io/").status == 200
    sandbox.set_probe_status(503)
    assert request(sandbox, "GET", "http://probe.ostrel.io/anything").status == 503
    [logged] = sandbox.requests(host="probe.ostrel.io", path="/anything")
    assert logged["scheme"] == "http"


def test_request_log_keeps_method_host_path_query_headers_and_body(sandbox):
    request(sandbox, "POST", api(sandbox, "api/manifest/reset/"), body={"ostrel_dev": "d",
                                                                       "ostrel_token": "t"})
    get(sandbox, "api/apps/?limit=100&offset=0")
    reset, apps = sandbox.requests(host=sandbox.host)
    assert (reset["method"], reset["path"], reset["body"]) == (
        "POST", "/api/manifest/reset/", b'{"ostrel_dev": "d", "ostrel_token": "t"}')
    assert reset["headers"]["content-type"] == "application/json; charset=utf-8"
    assert (apps["method"], apps["path"], apps["query"]) == (
        "GET", "/api/apps/", {"limit": "100", "offset": "0"})
    assert apps["headers"]["Authorization"].startswith("Basic ")
    assert sandbox.requests(path="/api/apps/") == [apps]
    # The log file on disk keeps no credentials.
    with open(sandbox.state_dir + "/requests.jsonl") as f:
        lines = [json.loads(line) for line in f]
    assert sandbox.token not in json.dumps(lines)
    assert json.loads(lines[-2]["body"])["ostrel_token"] == "<redacted>"
    assert lines[-1]["headers"]["authorization"] == "<redacted>"


def curl(sandbox, *args):
    return subprocess.run(["curl", "-sS", "--proxy", sandbox.proxy_url, "--cacert", sandbox.ca_path,
                           "-o", "/dev/null", "-w", "%{http_code} %{http_version}", *args],
                          capture_output=True, text=True, timeout=30, env={"PATH": "/usr/bin:/bin"})


def test_curl_trusts_the_sandbox_ca_and_speaks_http1_through_the_tunnel(sandbox):
    ok = curl(sandbox, "--http2", "-H", f"X-OSTREL-DEV: {sandbox.email}", "-H",
              f"X-OSTREL-TOKEN: {sandbox.token}", f"https://{sandbox.host}/api/verify/")
    assert (ok.returncode, ok.stdout) == (0, "204 1.1")
    untrusted = subprocess.run(["curl", "-sS", "--proxy", sandbox.proxy_url, "--cacert",
                                "/etc/ssl/certs/ca-certificates.crt", "https://other.test/"],
                               capture_output=True, text=True, timeout=30)
    assert untrusted.returncode == 60  # peer certificate cannot be authenticated


@pytest.mark.parametrize("host", ["www.ostrel.io", "files.ostrel.io", "dev.ostrel.test"])
def test_hosts_answer_a_head_request_at_their_root(sandbox, host):
    assert curl(sandbox, "-I", "--fail", f"https://{host}/").stdout == "200 1.1"


def test_curl_uploads_a_large_archive_after_100_continue(sandbox, tmp_path):
    published = start_publication(sandbox)
    archive = gzip.compress(bytes(range(256)) * 8192, compresslevel=0)  # 2 MiB: curl sends Expect
    (tmp_path / "a.tar.gz").write_bytes(archive)
    result = curl(sandbox, "-T", str(tmp_path / "a.tar.gz"), "-H", "Content-Type: application/gzip",
                  published["upload_url"])
    assert result.stdout == "200 1.1"
    assert sandbox.uploads() == [archive]
    [put] = sandbox.requests(host="storage.ostrel.test")
    assert put["headers"]["expect"] == "100-continue"
