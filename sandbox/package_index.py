"""Stub wheels of the SDK and the connector, and the PEP 503 index that lists them."""

import base64
import hashlib
import html
import io
import os
import re
import threading
import zipfile

from .http_wire import Response

SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stub_packages")
# SDK versions before this one come without the code modifier, as the real SDK did.
CODEMOD_SINCE = (11, 14, 0)
DEFAULT_VERSIONS = {"ostrel": ("11.0.0", "11.14.0", "12.0.0", "13.2.1"),
                    "ostrel-connector": ("5.2.0",)}
PROJECTS = {"ostrel": ("ostrel",), "ostrel-connector": ("connector",)}
VERSION_RE = re.compile(r"v?(\d+)\.(\d+)\.(\d+)([a-z0-9.]*)")
ZIP_TIME = (2026, 1, 1, 0, 0, 0)


def normalise(name):
    return re.sub(r"[-_.]+", "-", name).lower()


def wheel_version(text):
    """The version a wheel is built under for `text` (a leading v dropped), or None if unusable."""
    m = VERSION_RE.fullmatch(text or "")
    return text[1:] if m and text.startswith("v") else (text if m else None)


def _numbers(version):
    m = VERSION_RE.fullmatch(version)
    return tuple(int(g) for g in m.groups()[:3])


def _package_files(project, version):
    files = {}
    for top in PROJECTS[project]:
        root = os.path.join(SOURCES, top)
        for folder, dirs, names in os.walk(root):
            dirs[:] = sorted(d for d in dirs if d != "__pycache__")
            rel_folder = os.path.relpath(folder, SOURCES)
            if project == "ostrel" and rel_folder.startswith(os.path.join("ostrel", "_codemod")) \
                    and _numbers(version) < CODEMOD_SINCE:
                continue
            for name in sorted(names):
                if not name.endswith(".py"):
                    continue
                with open(os.path.join(folder, name), "rb") as f:
                    data = f.read()
                data = data.replace(b'__version__ = "0.0.0"', f'__version__ = "{version}"'.encode())
                files[os.path.join(rel_folder, name).replace(os.sep, "/")] = data
    return files


def _record_hash(data):
    digest = hashlib.sha256(data).digest()
    return "sha256=" + base64.urlsafe_b64encode(digest).rstrip(b"=").decode()


def build_wheel(project, version):
    """Builds the wheel of `project` at `version`; returns (file name, bytes)."""
    dist = project.replace("-", "_")
    info = f"{dist}-{version}.dist-info"
    files = _package_files(project, version)
    files[f"{info}/METADATA"] = (f"Metadata-Version: 2.1\nName: {project}\nVersion: {version}\n"
                                 f"Summary: Sandbox stand-in of {project}\n").encode()
    files[f"{info}/WHEEL"] = (b"Wheel-Version: 1.0\nGenerator: ostrel-sandbox\n"
                              b"Root-Is-Purelib: true\nTag: py3-none-any\n")
    record = [f"{path},{_record_hash(data)},{len(data)}" for path, data in files.items()]
    record.append(f"{info}/RECORD,,")
    files[f"{info}/RECORD"] = ("\n".join(record) + "\n").encode()
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as zf:
        for path, data in files.items():
            entry = zipfile.ZipInfo(path, ZIP_TIME)
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            zf.writestr(entry, data)
    return f"{dist}-{version}-py3-none-any.whl", buf.getvalue()


class PackageIndex:
    """Wheels by project and version, built once; `latest` names versions to serve as well."""

    def __init__(self, files_host):
        self.files_host = files_host
        self._lock = threading.Lock()
        self._wheels = {}  # file name -> bytes
        self._by_project = {p: {} for p in PROJECTS}  # project -> version -> file name

    def ensure(self, project, version_text):
        version = wheel_version(version_text)
        if project not in PROJECTS or version is None:
            return
        with self._lock:
            if version in self._by_project[project]:
                return
        name, data = build_wheel(project, version)
        with self._lock:
            self._wheels[name] = data
            self._by_project[project][version] = name

    def build_defaults(self, latest):
        for project, versions in DEFAULT_VERSIONS.items():
            for version in versions:
                self.ensure(project, version)
        for project in PROJECTS:
            self.ensure(project, latest.get(project))

    def handle_index(self, request, prefix):
        """Pages under `prefix` (the index root) on the system service host."""
        rest = request.path[len(prefix):]
        if rest == "":
            links = "".join(f'<a href="{p}/">{p}</a>\n' for p in sorted(PROJECTS))
            return _html("Simple index", links)
        project = rest.rstrip("/")
        if "/" in project:
            return Response.json({"detail": "Not found."}, 404)
        if project != normalise(project) or not rest.endswith("/"):
            return Response(301, b"", headers=[("Location", f"{prefix}{normalise(project)}/")])
        with self._lock:
            versions = dict(self._by_project.get(project, {}))
            wheels = {name: self._wheels[name] for name in versions.values()}
        if project not in PROJECTS:
            return Response.json({"detail": "Not found."}, 404)
        links = ""
        for version in sorted(versions, key=_numbers):
            name = versions[version]
            digest = hashlib.sha256(wheels[name]).hexdigest()
            url = f"https://{self.files_host}/packages/{name}#sha256={digest}"
            links += f'<a href="{html.escape(url)}">{html.escape(name)}</a>\n'
        return _html(f"Links for {project}", links)

    def handle_files(self, request):
        """Wheel downloads on the package file host."""
        m = re.fullmatch(r"/packages/([^/]+\.whl)", request.path)
        with self._lock:
            data = self._wheels.get(m.group(1)) if m else None
        if request.path == "/" and request.method in ("GET", "HEAD"):
            return Response(200, "package files\n", "text/plain")
        if data is None:
            return Response.json({"detail": "Not found."}, 404)
        return Response(200, data, "application/octet-stream")


def _html(title, body):
    page = (f"<!DOCTYPE html>\n<html><head><meta name=\"pypi:repository-version\" content=\"1.0\">"
            f"<title>{title}</title></head><body>\n{body}</body></html>\n")
    return Response(200, page, "text/html")
