"""The platform's data as the sandbox keeps it: users, apps, versions and publications."""

import datetime
import itertools
import secrets
import threading

DEFAULT_HOST = "dev.ostrel.test"
DEFAULT_EMAIL = "dev@ostrel.test"
DEFAULT_TOKEN = "sandbox-token-0123456789"
DEFAULT_STEPS = ("VALIDATING", "BUILDING", "PUBLISHING")
DEFAULT_LATEST = {"ostrel-cli": "v1.0.0", "ostrel": "14.1.0", "ostrel-connector": "6.0.0"}

USER_TYPE = "User"
PIPELINE_TYPE = "Pipeline"


def timestamp(offset_seconds=0):
    base = datetime.datetime(2026, 1, 5, 9, 30, tzinfo=datetime.timezone.utc)
    return (base + datetime.timedelta(seconds=offset_seconds)).isoformat().replace("+00:00", "Z")


class User:
    def __init__(self, uid, email, token, first_name, last_name):
        self.id = uid
        self.email = email
        self.token = token
        self.first_name = first_name
        self.last_name = last_name

    def instance(self):
        return {"id": self.id, "first_name": self.first_name, "last_name": self.last_name,
                "email": self.email}


class Publication:
    """Progress of one version: it advances one step per poll once its archive has arrived."""

    def __init__(self, steps, warnings, fail_at, fail_detail, stop_status=None, stop_after=0):
        self.steps = list(steps)
        self.warnings = dict(warnings or {})
        self.fail_index = _step_index(self.steps, fail_at)
        self.fail_detail = list(fail_detail)
        # The platform may end a publication without any step in ERROR (rejected, cancelled):
        # after `stop_after` polls the version keeps `stop_status` and its steps stand still.
        self.stop_status = stop_status
        self.stop_after = stop_after
        self.uploaded = False
        self.polls = 0

    def stopped(self):
        return self.stop_status is not None and self.uploaded and self.polls >= self.stop_after

    def advance(self):
        if self.uploaded and not self.finished() and not self.stopped():
            self.polls += 1

    def finished(self):
        if self.fail_index is not None:
            return self.polls > self.fail_index
        return self.polls >= len(self.steps)

    def status(self):
        if not self.uploaded:
            return "AWAITING_UPLOAD"
        if self.stopped():
            return self.stop_status
        if self.fail_index is not None and self.polls > self.fail_index:
            return "FAILED"
        return "PUBLISHED" if self.finished() else "PUBLISHING"

    def progress(self):
        """Step records: done steps before the current one, the current one under way."""
        records = []
        for i, name in enumerate(self.steps):
            rec = {"name": name, "status": "AWAITING", "detail": [], "started_at": None,
                   "finished_at": None}
            if self.uploaded and i < self.polls:
                rec["started_at"] = timestamp(10 * i)
                rec["finished_at"] = timestamp(10 * i + 5)
                if i == self.fail_index:
                    rec["status"] = "ERROR"
                    rec["detail"] = list(self.fail_detail)
                elif name in self.warnings:
                    rec["status"] = "FINISHED_WITH_WARNINGS"
                    rec["detail"] = list(self.warnings[name])
                else:
                    rec["status"] = "FINISHED"
            elif self.uploaded and i == self.polls and not self.finished() and not self.stopped():
                rec["status"] = "IN_PROGRESS"
                rec["started_at"] = timestamp(10 * i)
            records.append(rec)
        return records


def _step_index(steps, fail_at):
    if fail_at is None:
        return None
    if isinstance(fail_at, int):
        return fail_at
    return steps.index(fail_at)


class AppVersion:
    def __init__(self, vid, app_id, tag, python_version, created_by_type, instance, context,
                 status="PUBLISHED", created_at=None, connector_version="6.0.0", publication=None):
        self.id = vid
        self.app_id = app_id
        self.tag = tag
        self.python_version = python_version
        self.created_by_type = created_by_type
        self.instance = instance
        self.context = context
        self.fixed_status = status
        self.created_at = created_at or timestamp(vid * 60)
        self.connector_version = connector_version
        self.publication = publication

    def status(self):
        return self.publication.status() if self.publication else self.fixed_status

    def record(self):
        return {
            "id": self.id, "app_id": self.app_id, "tag": self.tag, "status": self.status(),
            "python_version": self.python_version, "connector_version": self.connector_version,
            "created_at": self.created_at, "created_by_type": self.created_by_type,
            "created_by_instance": self.instance, "created_by_context": self.context,
            "progress": self.publication.progress() if self.publication else [],
        }


class App:
    def __init__(self, aid, short_name, full_name, created_at=None):
        self.id = aid
        self.short_name = short_name
        self.full_name = full_name
        self.created_at = created_at or timestamp(aid)
        self.versions = []  # oldest first
        self.latest_override = None

    def record(self):
        latest = self.latest_override
        if latest is None and self.versions:
            v = self.versions[-1]
            latest = {"tag": v.tag, "status": v.status()}
        return {"id": self.id, "short_name": self.short_name, "full_name": self.full_name,
                "created_at": self.created_at, "latest_app_version": latest}


class Scenario:
    """Everything a test can arrange; reset() returns to the default world."""

    def __init__(self):
        self.lock = threading.RLock()
        self.reset()

    def reset(self):
        with self.lock:
            self._ids = itertools.count(1)
            self.users = {}
            self.apps = []
            self.versions = {}
            self.uploads_by_token = {}
            self.uploads = []
            self.latest = dict(DEFAULT_LATEST)
            self.steps = list(DEFAULT_STEPS)
            self.warnings = {}
            self.fail_at = None
            self.fail_detail = ["step failed"]
            self.stop_status = None
            self.stop_after = 0
            self.probe_status = 200
            self.default_page_size = 20
            self.max_page_size = None
            self.hostile_paging = None
            self.cli_download = None
            self.add_user(DEFAULT_EMAIL, DEFAULT_TOKEN, "Dee", "Veloper")

    def next_id(self):
        return next(self._ids)

    def add_user(self, email, token, first_name="Ann", last_name="Smith"):
        with self.lock:
            user = User(self.next_id(), email, token, first_name, last_name)
            self.users[email] = user
            return user

    def authenticate(self, email, token):
        with self.lock:
            user = self.users.get(email)
            return user if user is not None and secrets.compare_digest(user.token, token) else None

    def add_app(self, short_name, full_name=None, versions=None):
        with self.lock:
            app = App(self.next_id(), short_name, full_name or f"team.{short_name}")
            self.apps.append(app)
            for spec in versions or []:
                self.add_version(app, spec)
            return app

    def add_version(self, app, spec):
        """Adds a finished version from a dict of AppVersion keys; `created_by` is a shorthand:
        "user" (default), "deleted_user" or "pipeline"."""
        spec = dict(spec) if isinstance(spec, dict) else {"tag": str(spec)}
        kind = spec.pop("created_by", "user")
        user = next(iter(self.users.values()))
        if kind == "user":
            by_type, instance, context = USER_TYPE, user.instance(), None
        elif kind == "deleted_user":
            by_type, instance, context = USER_TYPE, None, None
        elif kind == "pipeline":
            by_type, instance = PIPELINE_TYPE, None
            context = {"github_actions": {"github_actor": "octo", "github_sha": "0" * 40,
                                          "github_ref_name": spec.get("tag", ""),
                                          "github_workflow_url": "https://ci.example/run/1"}}
        else:
            raise ValueError(f"unknown created_by {kind!r}")
        version = AppVersion(self.next_id(), app.id, spec.pop("tag", f"v{len(app.versions) + 1}"),
                             spec.pop("python_version", "3.10"), spec.pop("created_by_type", by_type),
                             spec.pop("created_by_instance", instance),
                             spec.pop("created_by_context", context),
                             status=spec.pop("status", "PUBLISHED"),
                             created_at=spec.pop("created_at", None))
        if spec:
            raise ValueError(f"unknown version keys {sorted(spec)}")
        app.versions.append(version)
        self.versions[version.id] = version
        return version

    def find_app(self, app_id):
        with self.lock:
            return next((a for a in self.apps if a.id == app_id), None)

    def start_publication(self, app, user, tag, python_version, context):
        with self.lock:
            publication = Publication(self.steps, self.warnings, self.fail_at, self.fail_detail,
                                      self.stop_status, self.stop_after)
            if context is None:
                by_type, instance = USER_TYPE, user.instance()
            else:
                by_type, instance = PIPELINE_TYPE, None
            version = AppVersion(self.next_id(), app.id, tag, python_version, by_type, instance,
                                 context, connector_version=self.latest["ostrel-connector"],
                                 publication=publication)
            app.versions.append(version)
            self.versions[version.id] = version
            token = secrets.token_urlsafe(16)
            self.uploads_by_token[token] = version
            return version, token

    def set_publish_steps(self, steps, warnings=None, fail_at=None, fail_detail=None,
                          stop_status=None, stop_after=0):
        with self.lock:
            steps = list(steps)
            _step_index(steps, fail_at)  # refuse an unknown step name now, not at the first poll
            self.steps = steps
            self.warnings = dict(warnings or {})
            self.fail_at = fail_at
            if fail_detail is not None:
                self.fail_detail = list(fail_detail)
            self.stop_status = stop_status
            self.stop_after = stop_after
