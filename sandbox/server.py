"""The sandbox: a local stand-in of the platform behind an intercepting HTTPS proxy."""

import base64
import json
import os
import re
import threading

from .ca import CertificateAuthority
from .faults import Fault, FaultTable
from .http_wire import Response
from .package_index import PackageIndex
from .platform_api import HOSTILE_PAGING, MAX_LIMIT, PlatformAPI, Storage
from .proxy import ProxyServer
from .scenario import DEFAULT_EMAIL, DEFAULT_HOST, DEFAULT_TOKEN, Scenario
from .system_service import SystemService

SYSTEM_HOST = "system.ostrel.io"
STORAGE_HOST = "storage.ostrel.test"
STORAGE_MIRROR_HOST = "storage-mirror.ostrel.test"  # takes uploads too, for redirected uploads
FILES_HOST = "files.ostrel.io"
LOG_BODY_LIMIT = 65536


class Sandbox:
    """Owns the proxy, the scenario and the request log. Start with start(), stop with stop().

    Hosts: SYSTEM_HOST is the system service, STORAGE_HOST (and STORAGE_MIRROR_HOST, a second
    name for it) takes uploads, FILES_HOST serves the
    index's wheels; every other HTTPS host is the platform REST API; plain-HTTP requests are
    answered with the probe status (200 unless changed).
    """

    host = DEFAULT_HOST
    email = DEFAULT_EMAIL
    token = DEFAULT_TOKEN

    def __init__(self, state_dir, port=0):
        self.state_dir = os.path.abspath(state_dir)
        os.makedirs(os.path.join(self.state_dir, "uploads"), exist_ok=True)
        self.ca = CertificateAuthority(self.state_dir)
        self.scenario = Scenario()
        self.faults = FaultTable()
        self.index = PackageIndex(FILES_HOST)
        self.index.build_defaults(self.scenario.latest)
        self.platform = PlatformAPI(self.scenario, STORAGE_HOST)
        self.storage = Storage(self.scenario, self._store_upload)
        self.system = SystemService(self.scenario, self.index)
        self._log_lock = threading.Lock()
        self._log = []
        self._connections = []
        self.latency = 0.0  # seconds each round trip is held back (see proxy.py)
        self.idle_close = None  # None, "answered" or "racing" (see proxy.py)
        self._discarded = []
        self._log_path = os.path.join(self.state_dir, "requests.jsonl")
        self._read_rates = {}
        self._requested_port = port
        self._server = None
        self._thread = None

    # -- life cycle -------------------------------------------------------------------------

    def start(self):
        self._server = ProxyServer(self, self._requested_port)
        self._thread = threading.Thread(target=self._server.serve_forever, name="sandbox-proxy",
                                        daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
            self._server = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    @property
    def port(self):
        return self._server.server_address[1]

    @property
    def proxy_url(self):
        return f"http://127.0.0.1:{self.port}"

    @property
    def ca_path(self):
        return self.ca.cert_path

    @property
    def env(self):
        """Variables a client needs to reach every host through the sandbox. The two CA bundle
        variables of requests and curl are set too: when present they would override PIP_CERT."""
        return {"http_proxy": self.proxy_url, "https_proxy": self.proxy_url,
                "HTTP_PROXY": self.proxy_url, "HTTPS_PROXY": self.proxy_url,
                "SSL_CERT_FILE": self.ca_path, "PIP_CERT": self.ca_path,
                "REQUESTS_CA_BUNDLE": self.ca_path, "CURL_CA_BUNDLE": self.ca_path}

    @property
    def index_url(self):
        return f"https://{SYSTEM_HOST}/api/v1/packages/"

    def reset(self):
        """Back to the default scenario: one user, no apps, no faults, no latency, empty logs."""
        self.scenario.reset()
        self.faults.clear()
        self.latency = 0.0
        self.idle_close = None
        self._read_rates = {}
        with self._log_lock:
            self._log.clear()
            self._connections.clear()
            self._discarded.clear()

    def set_latency(self, milliseconds):
        """Holds back every new connection, CONNECT, TLS server flight and request by this long."""
        self.latency = max(0.0, float(milliseconds) / 1000.0)

    def set_idle_close(self, mode):
        """How kept-alive connections end: None keeps them open (120 s idle limit), "answered"
        closes each right after its answer, "racing" closes it when its next request arrives,
        without acting on that request (see discarded())."""
        if mode not in (None, "answered", "racing"):
            raise ValueError(f"unknown idle close mode {mode!r}")
        self.idle_close = mode

    # -- scenario ---------------------------------------------------------------------------

    def add_user(self, email, token, first_name="Ann", last_name="Smith"):
        self.scenario.add_user(email, token, first_name, last_name)

    def add_app(self, short_name, full_name=None, versions=None):
        """Registers an app; `versions` are tags or dicts of version keys (oldest first)."""
        return self.scenario.add_app(short_name, full_name, versions).record()

    def add_apps(self, count, prefix="app"):
        """Registers `count` apps named prefix-000, prefix-001, ..."""
        return [self.add_app(f"{prefix}-{i:03d}") for i in range(count)]

    def set_latest(self, package, version):
        """Latest stable version announced for a package; None leaves "latest_stable" out."""
        with self.scenario.lock:
            self.scenario.latest[package] = version
        if package in ("ostrel", "ostrel-connector") and version:
            self.index.ensure(package, version)

    def add_package_version(self, package, version):
        """Serves a wheel of `package` at `version` from the index."""
        self.index.ensure(package, version)

    def set_publish_steps(self, steps, warnings=None, fail_at=None, fail_detail=None,
                          stop_status=None, stop_after=0):
        """Steps of the next publications; `warnings` maps step names to details; `fail_at` is a
        step name or position that ends in ERROR with `fail_detail`; `stop_status` (such as
        "REJECTED") becomes the version's status after `stop_after` polls, with no step in ERROR
        and no further progress."""
        self.scenario.set_publish_steps(steps, warnings, fail_at, fail_detail, stop_status,
                                        stop_after)

    def set_hostile_paging(self, mode):
        """Makes the app list (paged requests of api/apps/ without a name) never end, in one of
        the ways of HOSTILE_PAGING: "same-page", "same-next" or "endless"; None ends it."""
        if mode not in (None,) + HOSTILE_PAGING:
            raise ValueError(f"unknown hostile paging mode {mode!r}")
        with self.scenario.lock:
            self.scenario.hostile_paging = mode

    def set_max_page_size(self, size):
        """Pages of the app list hold at most `size` apps, whatever the request's limit asks
        (as a platform with a smaller page cap answers); None restores the cap of 100."""
        if size is not None and not 1 <= size <= MAX_LIMIT:
            raise ValueError(f"page size {size!r} outside 1..{MAX_LIMIT}")
        with self.scenario.lock:
            self.scenario.max_page_size = size

    def set_probe_status(self, status):
        with self.scenario.lock:
            self.scenario.probe_status = status

    def set_cli_download(self, entries=None, raw=None):
        """What the client download serves: (name, bytes, mode) entries zipped, or raw bytes."""
        with self.scenario.lock:
            self.scenario.cli_download = raw if raw is not None else entries

    def inject(self, method, path_regex, status=None, delay=None, reset=False, body=None, count=1,
               host=None, drop=False, headers=None, stall_after=None):
        """Alters the next `count` responses (count < 0: all) to requests whose path matches
        `path_regex` (searched): replaced by `status`/`body`/`headers` ((name, value) pairs), sent
        after `delay` seconds (or earlier, once the returned rule's release() is called), cut off
        half-way through the body with a TCP reset, or, with `drop`, acted on as usual and then
        answered by a TCP reset alone (the request arrived whole, its answer is lost). With
        `stall_after` (bytes) the request stalls: that much of its body is read, then nothing
        more, and no answer comes until release() or reset(); it is never logged nor acted on
        (the rule's `hits` counts it). Rules apply in the order they were added."""
        return self.faults.add(Fault(method, path_regex, status, delay, reset, body, count, host,
                                     drop, headers, stall_after))

    def redirect(self, method, path_regex, location, status=307, count=1, host=None):
        """Answers the next `count` matching requests with a redirect to `location`, in which
        "{path}" stands for the request's own path and query."""
        return self.inject(method, path_regex, status=status, body=b"", count=count, host=host,
                           headers=[("Location", location)])

    def throttle_uploads(self, bytes_per_second):
        """Reads the bodies of requests to the upload storage no faster than `bytes_per_second`
        (None: at full speed again), so that a client sees its upload take time."""
        self._read_rates = {STORAGE_HOST: bytes_per_second} if bytes_per_second else {}

    def read_rate(self, host):
        """Bytes per second at which request bodies for `host` are read; None: unlimited."""
        return self._read_rates.get(host)

    def stall_uploads(self, after_bytes=0, count=1):
        """Stalls the next `count` uploads to the upload storage (count < 0: all) once
        `after_bytes` of the archive have been read (see inject's `stall_after`)."""
        return self.inject("PUT", "^/uploads/", host=STORAGE_HOST, count=count,
                           stall_after=after_bytes)

    def stall_for(self, method, host, path):
        """The stalling rule a request is under, taken before its body is read; else None."""
        return self.faults.take_stall(_RequestHead(method, host, path))

    # -- observation ------------------------------------------------------------------------

    def requests(self, host=None, path=None):
        """Logged requests (dicts: method, scheme, host, path, query, query_string, headers,
        body), oldest first; `path` is a regular expression matched against the whole path."""
        with self._log_lock:
            log = list(self._log)
        return [r for r in log if (host is None or r["host"] == host)
                and (path is None or re.fullmatch(path, r["path"]))]

    def connections(self, host=None, scheme=None):
        """Connections clients opened, oldest first (dicts: scheme, host, round_trips of its
        set-up, tls version): a CONNECT tunnel is one "https" connection to its host; a plain
        proxy connection is "http", named after the host of its first request."""
        with self._log_lock:
            found = list(self._connections)
        return [c for c in found if (host is None or c["host"] == host)
                and (scheme is None or c["scheme"] == scheme)]

    def discarded(self, host=None):
        """Requests that arrived on a connection the server had given up ("racing" idle close):
        read, never acted on, answered by closing the connection (dicts: method, host, path)."""
        with self._log_lock:
            found = list(self._discarded)
        return [d for d in found if host is None or d["host"] == host]

    def note_discarded(self, method, host, path):
        with self._log_lock:
            self._discarded.append({"method": method, "host": host, "path": path})

    def note_connection(self, scheme, host):
        """Records a new connection; returns its record. Its set-up costs one round trip (TCP),
        and a CONNECT tunnel one more before its TLS handshake (see note_tls)."""
        record = {"scheme": scheme, "host": host, "round_trips": 2 if scheme == "https" else 1}
        with self._log_lock:
            self._connections.append(record)
        return record

    def note_tls(self, record, version, flights):
        """Adds the TLS handshake of a tunnel to its record: version and server flights."""
        with self._log_lock:
            record["tls"] = version
            record["round_trips"] += flights

    def uploads(self):
        with self.scenario.lock:
            return list(self.scenario.uploads)

    # -- serving ----------------------------------------------------------------------------

    def dispatch(self, request):
        self._record(request)
        fault = self.faults.take(request)
        if fault is not None and fault.replaces_response():
            response = fault.response(request)
        else:
            response = self._route(request)
        if fault is not None:
            response.delay = fault.delay
            response.released = fault.released
            response.reset = fault.reset
            response.drop = fault.drop
        return response

    def _route(self, request):
        if request.scheme == "http":
            with self.scenario.lock:
                status = self.scenario.probe_status
            return Response(status, "probe answered by the ostrel sandbox\n", "text/plain")
        if request.host == SYSTEM_HOST:
            return self.system.handle(request)
        if request.host in (STORAGE_HOST, STORAGE_MIRROR_HOST):
            return self.storage.handle(request)
        if request.host == FILES_HOST:
            return self.index.handle_files(request)
        return self.platform.handle(request)

    def _record(self, request):
        entry = request.record()
        with self._log_lock:
            self._log.append(entry)
            line = dict(entry, headers=_redacted_headers(entry["headers"]),
                        body=_loggable(request.body))
            with open(self._log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(line) + "\n")

    def _store_upload(self, version, data):
        path = os.path.join(self.state_dir, "uploads", f"version-{version.id}.tar.gz")
        with open(path, "wb") as f:
            f.write(data)


class _RequestHead:
    """What rules match on, known before a request's body is read."""

    def __init__(self, method, host, path):
        self.method = method
        self.host = host
        self.path = path


SECRET_HEADERS = ("authorization", "proxy-authorization", "x-ostrel-token")


def _redacted_headers(headers):
    """Headers for the log file: credentials are replaced (the in-memory log keeps them)."""
    return {k: ("<redacted>" if k in SECRET_HEADERS else v) for k, v in headers.items()}


def _loggable(body):
    """The body for the log file: text, base64 or just its size; tokens are replaced."""
    if len(body) > LOG_BODY_LIMIT:
        return {"size": len(body)}
    try:
        text = body.decode("utf-8")
    except UnicodeDecodeError:
        return {"base64": base64.b64encode(body).decode()}
    try:
        value = json.loads(text)
    except ValueError:
        return text
    if isinstance(value, dict) and "ostrel_token" in value:
        value["ostrel_token"] = "<redacted>"
        return json.dumps(value)
    return text
