"""HTTP/1.1 messages as the sandbox reads and writes them on a socket."""

import json
import socket
import struct
import time
import urllib.parse
from http import HTTPStatus

MAX_LINE = 65536
MAX_HEADERS = 200
STALL_HOLD = 900  # seconds a stalled request is held at most when its rule is never released


class BadRequest(Exception):
    """The peer sent something that is not HTTP/1.1; the connection is dropped."""


class Headers(dict):
    """Header map with case-insensitive lookup; keys are stored in lower case."""

    def __init__(self, items=()):
        super().__init__()
        for k, v in (items.items() if isinstance(items, dict) else items):
            self[k] = v

    def __setitem__(self, key, value):
        super().__setitem__(key.lower(), value)

    def __getitem__(self, key):
        return super().__getitem__(key.lower())

    def __contains__(self, key):
        return super().__contains__(key.lower())

    def get(self, key, default=None):
        return super().get(key.lower(), default)


class Request:
    """One request as received: `path` without query, `query` maps each key to its last value."""

    def __init__(self, method, scheme, host, target, headers, body):
        self.method = method
        self.scheme = scheme
        self.host = host
        parts = urllib.parse.urlsplit(target)
        self.path = parts.path or "/"
        self.query_string = parts.query
        self.query = dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=True))
        self.headers = headers
        self.body = body

    def json(self):
        """The body decoded as JSON; raises ValueError when it is not."""
        return json.loads(self.body.decode("utf-8"))

    def record(self):
        return {"method": self.method, "scheme": self.scheme, "host": self.host,
                "path": self.path, "query": dict(self.query), "query_string": self.query_string,
                "headers": Headers(self.headers), "body": self.body}


class Response:
    """A response to write; `reset` aborts the connection half-way through the body, `drop`
    aborts it before a single byte of the answer (the request was read and acted on)."""

    def __init__(self, status=200, body=b"", content_type=None, headers=None):
        self.status = status
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.headers = list(headers or [])
        if content_type:
            self.headers.append(("Content-Type", content_type))
        self.delay = 0.0
        self.released = None  # an Event that ends the delay early
        self.reset = False
        self.drop = False

    @classmethod
    def json(cls, value, status=200):
        return cls(status, json.dumps(value).encode("utf-8"), "application/json")

    @classmethod
    def empty(cls, status):
        return cls(status)


def _readline(rfile):
    line = rfile.readline(MAX_LINE + 1)
    if len(line) > MAX_LINE:
        raise BadRequest("line too long")
    return line


def read_head(rfile):
    """Reads a request line and headers; returns (method, target, version, Headers) or None at EOF."""
    line = _readline(rfile)
    while line in (b"\r\n", b"\n"):  # tolerate stray blank lines between requests
        line = _readline(rfile)
    if not line:
        return None
    try:
        method, target, version = line.decode("latin-1").rstrip("\r\n").split(" ")
    except ValueError:
        raise BadRequest("malformed request line") from None
    if not version.startswith("HTTP/1."):
        raise BadRequest("unsupported version")
    headers = Headers()
    for _ in range(MAX_HEADERS):
        line = _readline(rfile)
        if line in (b"\r\n", b"\n", b""):
            return method, target, version, headers
        name, sep, value = line.decode("latin-1").partition(":")
        if not sep:
            raise BadRequest("malformed header")
        name = name.strip()
        value = value.strip()
        headers[name] = headers[name] + ", " + value if name in headers else value
    raise BadRequest("too many headers")


class Stalled(Exception):
    """The server stopped reading a body on purpose; the connection is dropped unanswered."""


def read_body(rfile, headers, rate=None, stall=None):
    """Reads the body announced by Content-Length or chunked transfer coding; with `rate` (bytes
    per second) a Content-Length body is read no faster than that, a tenth of a second at a time.
    With `stall` (a Fault with `stall_after`) at most that many bytes are read, then nothing until
    the rule is released, and Stalled is raised."""
    if stall is not None:
        _read_stalled(rfile, headers, stall)
    if "chunked" in headers.get("Transfer-Encoding", "").lower():
        chunks = []
        while True:
            size_line = _readline(rfile).split(b";")[0].strip()
            try:
                size = int(size_line, 16)
            except ValueError:
                raise BadRequest("bad chunk size") from None
            if size == 0:
                while _readline(rfile) not in (b"\r\n", b"\n", b""):
                    pass
                return b"".join(chunks)
            chunks.append(_read_exact(rfile, size))
            _readline(rfile)
    length = headers.get("Content-Length")
    if length is None:
        return b""
    try:
        n = int(length)
    except ValueError:
        raise BadRequest("bad content length") from None
    if rate:
        return _read_throttled(rfile, n, rate)
    return _read_exact(rfile, n)


def _read_throttled(rfile, n, rate):
    step = max(1, int(rate) // 10)
    parts = []
    left = n
    while left > 0:
        started = time.monotonic()
        part = _read_exact(rfile, min(step, left))
        parts.append(part)
        left -= len(part)
        time.sleep(max(0.0, 0.1 - (time.monotonic() - started)))
    return b"".join(parts)


def _read_stalled(rfile, headers, stall):
    try:
        length = int(headers.get("Content-Length", "0"))
    except ValueError:
        length = 0
    want = min(length, stall.stall_after)
    if want:
        rfile.read(want)
    stall.released.wait(STALL_HOLD)
    raise Stalled()


def _read_exact(rfile, n):
    data = rfile.read(n)
    if len(data) != n:
        raise BadRequest("body cut short")
    return data


def wants_close(version, headers):
    conn = headers.get("Connection", "").lower()
    return conn == "close" or (version == "HTTP/1.0" and conn != "keep-alive")


def write_response(sock, response, head_only=False, close=False):
    """Writes `response`; with `response.reset` sends half the body and aborts with a TCP reset."""
    reason = HTTPStatus(response.status).phrase if response.status in HTTPStatus._value2member_map_ else "Status"
    lines = [f"HTTP/1.1 {response.status} {reason}"]
    names = {k.lower() for k, _ in response.headers}
    for k, v in response.headers:
        lines.append(f"{k}: {v}")
    if "content-length" not in names:
        lines.append(f"Content-Length: {len(response.body)}")
    if close:
        lines.append("Connection: close")
    head = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
    if response.drop:
        abort(sock)
        return
    if response.reset:
        sock.sendall(head + response.body[: len(response.body) // 2])
        abort(sock)
        return
    sock.sendall(head if head_only else head + response.body)


def abort(sock):
    """Closes `sock` with a TCP reset instead of an orderly shutdown."""
    try:
        # Detach first: for a TLS socket this skips the close_notify, and open file objects of
        # the socket can no longer delay the close.
        raw = socket.socket(fileno=sock.detach())
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        raw.close()
    except OSError:
        pass
