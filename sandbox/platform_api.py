"""The platform's REST API for any environment host, checked as strictly as the real service."""

import base64
import binascii
import gzip
import re
import zlib

from .http_wire import Response

TAG_RE = re.compile(r"[A-Za-z0-9.\-]{1,20}")
# A pipeline's tag is its git tag or commit hash, sent unchanged: the platform takes any text up
# to the length of its tag column for it (a 40-digit hash on a branch push, a tag such as
# "release/1.4"), and applies the short-tag rule to publications from a developer's machine only.
CI_TAG_MAX = 255
PYTHON_VERSIONS = ("3.7", "3.8", "3.9", "3.10", "3.11", "3.12")
CONTEXT_KEYS = {
    "azure_pipelines": ("requested_for", "requested_for_email", "source_version",
                        "source_branch_name", "build_url"),
    "github_actions": ("github_actor", "github_sha", "github_ref_name", "github_workflow_url"),
    "gitlab_cicd": ("gitlab_user_name", "gitlab_user_email", "ci_commit_sha", "ci_commit_ref_name",
                    "ci_pipeline_url"),
}
MAX_LIMIT = 100
HOSTILE_PAGING = ("same-page", "same-next", "endless")
HOSTILE_COUNT = 10 ** 9


def _detail(field, text):
    return {"detail": text, "field": field}


def bad_request(*details):
    return Response.json(list(details), 400)


def not_found():
    return Response.json({"detail": "Not found."}, 404)


def basic_user(scenario, request):
    """The user named by the request's basic authentication, or None."""
    auth = request.headers.get("Authorization", "")
    scheme, _, encoded = auth.partition(" ")
    if scheme.lower() != "basic":
        return None
    try:
        email, sep, token = base64.b64decode(encoded, validate=True).decode("utf-8").partition(":")
    except (binascii.Error, UnicodeDecodeError):
        return None
    return scenario.authenticate(email, token) if sep else None


class PlatformAPI:
    """Routes of the environment host; `storage_host` receives the archives of publications."""

    ROUTES = [
        ("GET", re.compile(r"/api/verify/"), "verify"),
        ("POST", re.compile(r"/api/manifest/reset/"), "reset"),
        ("GET", re.compile(r"/api/apps/"), "apps"),
        ("GET", re.compile(r"/api/apps/(\d+)/app_versions/"), "app_versions"),
        ("GET", re.compile(r"/api/app_versions/(\d+)/"), "app_version"),
        ("POST", re.compile(r"/api/apps/(\d+)/publish/"), "publish"),
    ]

    def __init__(self, scenario, storage_host):
        self.scenario = scenario
        self.storage_host = storage_host

    def handle(self, request):
        if request.path == "/" and request.method in ("GET", "HEAD"):
            return Response(200, "ostrel platform sandbox\n", "text/plain")
        for method, pattern, name in self.ROUTES:
            m = pattern.fullmatch(request.path)
            if m:
                if request.method != method:
                    return Response.json({"detail": f'Method "{request.method}" not allowed.'}, 405)
                return getattr(self, name)(request, *m.groups())
        return not_found()

    def verify(self, request):
        email = request.headers.get("X-OSTREL-DEV")
        token = request.headers.get("X-OSTREL-TOKEN")
        if email is None or token is None or self.scenario.authenticate(email, token) is None:
            return Response.json({"detail": "Invalid credentials."}, 401)
        return Response.empty(204)

    def reset(self, request):
        try:
            body = request.json()
            email, token = body["ostrel_dev"], body["ostrel_token"]
        except (ValueError, KeyError, TypeError):
            return bad_request(_detail("", "Body must hold ostrel_dev and ostrel_token."))
        with self.scenario.lock:
            user = self.scenario.users.get(email)
            if user is None:
                return Response.json({"detail": "No environment found."}, 404)
            if self.scenario.authenticate(email, token) is None:
                return Response.json({"detail": "Invalid credentials."}, 403)
        return Response.empty(204)

    def _authorised(self, request):
        return basic_user(self.scenario, request)

    def apps(self, request):
        if self._authorised(request) is None:
            return _unauthorised()
        q = request.query
        try:
            limit = int(q["limit"]) if "limit" in q else self.scenario.default_page_size
            offset = int(q.get("offset", "0"))
        except ValueError:
            return bad_request(_detail("limit", "A valid integer is required."))
        if limit < 1 or offset < 0:
            return bad_request(_detail("limit" if limit < 1 else "offset", "Ensure this value is positive."))
        with self.scenario.lock:
            limit = min(limit, self.scenario.max_page_size or MAX_LIMIT)
            hostile = self.scenario.hostile_paging
            if hostile and "short_name" not in q and "full_name" not in q:
                return Response.json(self._hostile_page(request, hostile, offset, limit))
            apps = [a for a in self.scenario.apps
                    if ("short_name" not in q or a.short_name == q["short_name"])
                    and ("full_name" not in q or a.full_name == q["full_name"])]
            page = [a.record() for a in apps[offset:offset + limit]]
            return Response.json(_page(request, len(apps), offset, limit, page))

    def _hostile_page(self, request, mode, offset, limit):
        """A page of the app list from a platform that never ends its list: it announces a
        billion apps and then sends the first page again and again ("same-page"), the asked page
        with the link of the second one every time ("same-next"), or apps made up for every
        offset ("endless")."""
        if mode == "same-page":
            offset = 0
        if mode == "endless":
            results = [{"id": 100000 + offset + i, "short_name": f"endless-{offset + i}",
                        "full_name": f"team.endless-{offset + i}"} for i in range(limit)]
        else:
            results = [a.record() for a in self.scenario.apps[offset:offset + limit]]
        page = _page(request, HOSTILE_COUNT, offset, limit, results)
        if mode == "same-next":
            page["next"] = _page(request, HOSTILE_COUNT, 0, limit, [])["next"]
        return page

    def app_versions(self, request, app_id):
        if self._authorised(request) is None:
            return _unauthorised()
        try:
            limit = int(request.query.get("limit", "10"))
            offset = int(request.query.get("offset", "0"))
        except ValueError:
            return bad_request(_detail("limit", "A valid integer is required."))
        with self.scenario.lock:
            app = self.scenario.find_app(int(app_id))
            if app is None:
                return not_found()
            newest_first = list(reversed(app.versions))
            page = [v.record() for v in newest_first[offset:offset + limit]]
            return Response.json(_page(request, len(newest_first), offset, limit, page))

    def app_version(self, request, version_id):
        if self._authorised(request) is None:
            return _unauthorised()
        with self.scenario.lock:
            version = self.scenario.versions.get(int(version_id))
            if version is None:
                return not_found()
            record = version.record()
            # Each poll moves the publication one step further.
            if version.publication:
                version.publication.advance()
            return Response.json(record)

    def publish(self, request, app_id):
        user = self._authorised(request)
        if user is None:
            return _unauthorised()
        content_type = request.headers.get("Content-Type", "").split(";")[0].strip().lower()
        if content_type != "application/json":
            return Response.json({"detail": f'Unsupported media type "{content_type}" in request.'}, 415)
        app = self.scenario.find_app(int(app_id))
        if app is None:
            return not_found()
        try:
            body = request.json()
        except (ValueError, UnicodeDecodeError):
            return bad_request(_detail("", "JSON parse error."))
        if not isinstance(body, dict):
            return bad_request(_detail("", "Invalid data. Expected a dictionary."))
        errors = _check_publish_body(body, app)
        if errors:
            return bad_request(*errors)
        version, token = self.scenario.start_publication(
            app, user, body["tag"], body["python_version"], body.get("created_by_context"))
        upload_url = f"https://{self.storage_host}/uploads/{token}/source.tar.gz"
        return Response.json({"app_version": version.record(), "upload_url": upload_url})


def _check_publish_body(body, app):
    errors = []
    for key in sorted(set(body) - {"tag", "python_version", "created_by_context"}):
        errors.append(_detail(key, "Unknown field."))
    tag = body.get("tag")
    if tag is None:
        errors.append(_detail("tag", "This field is required."))
    elif not isinstance(tag, str):
        errors.append(_detail("tag", "Not a valid string."))
    elif tag == "":
        errors.append(_detail("tag", "This field may not be blank."))
    elif "created_by_context" in body and len(tag) > CI_TAG_MAX:
        errors.append(_detail("tag", f"Ensure this field has no more than {CI_TAG_MAX} characters."))
    elif "created_by_context" not in body and not TAG_RE.fullmatch(tag):
        errors.append(_detail("tag", "Enter a tag of at most 20 letters, numbers, dots or hyphens."))
    elif any(v.tag == tag for v in app.versions):
        errors.append(_detail("tag", f"A version with tag '{tag}' already exists for this app."))
    python = body.get("python_version")
    if python is None:
        errors.append(_detail("python_version", "This field is required."))
    elif python not in PYTHON_VERSIONS:
        errors.append(_detail("python_version", f'"{python}" is not a valid choice.'))
    if "created_by_context" in body:
        errors.extend(_check_context(body["created_by_context"]))
    return errors


def _check_context(context):
    if not isinstance(context, dict):
        return [_detail("created_by_context", "Invalid data. Expected a dictionary.")]
    errors = []
    for member, value in context.items():
        keys = CONTEXT_KEYS.get(member)
        if keys is None:
            errors.append(_detail("created_by_context", f"Unknown context '{member}'."))
        elif not isinstance(value, dict) or set(value) != set(keys) \
                or not all(isinstance(value[k], str) for k in keys):
            errors.append(_detail("created_by_context",
                                  f"'{member}' must hold the text keys {', '.join(keys)}."))
    return errors


def _unauthorised():
    return Response.json({"detail": "Invalid username/password."}, 401)


def _page(request, count, offset, limit, results):
    def link(new_offset):
        return (f"https://{request.host}{request.path}?limit={limit}&offset={new_offset}")
    return {
        "count": count,
        "next": link(offset + limit) if offset + limit < count else None,
        "previous": link(max(0, offset - limit)) if offset > 0 else None,
        "results": results,
    }


class Storage:
    """The upload host behind `upload_url`: keeps every gzip archive it receives."""

    def __init__(self, scenario, store):
        self.scenario = scenario
        self.store = store  # callable(version, bytes) persisting the archive

    def handle(self, request):
        m = re.fullmatch(r"/uploads/([A-Za-z0-9_\-]+)/source\.tar\.gz", request.path)
        if not m:
            return not_found()
        if request.method != "PUT":
            return Response.json({"detail": f'Method "{request.method}" not allowed.'}, 405)
        with self.scenario.lock:
            version = self.scenario.uploads_by_token.get(m.group(1))
        if version is None:
            return Response.json({"detail": "Upload URL is not valid."}, 403)
        if not _is_gzip(request.body):
            return bad_request(_detail("", "The upload is not a gzip-compressed archive."))
        with self.scenario.lock:
            self.scenario.uploads.append(request.body)
            version.publication.uploaded = True
        self.store(version, request.body)
        return Response.empty(200)


def _is_gzip(data):
    if data[:2] != b"\x1f\x8b":
        return False
    try:
        gzip.decompress(data)
    except (OSError, EOFError, zlib.error):
        return False
    return True
