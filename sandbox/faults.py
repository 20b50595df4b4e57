"""Fault injection: rules that replace, delay or break responses for matching requests."""

import json
import re
import threading

from .http_wire import Response


class Fault:
    """One rule: applies to `count` matching requests (count < 0: to every matching request).
    A rule with `stall_after` (a number of bytes) stalls the request instead: the server reads
    that much of its body and then nothing more, and never answers, until the rule is
    released."""

    def __init__(self, method, path_regex, status=None, delay=None, reset=False, body=None,
                 count=1, host=None, drop=False, headers=None, stall_after=None):
        self.method = None if method in (None, "*") else method.upper()
        self.path = re.compile(path_regex)
        self.status = status
        self.delay = float(delay or 0)
        self.reset = bool(reset)
        self.drop = bool(drop)
        self.body = _encode_body(body)
        self.remaining = count
        self.host = host
        self.headers = list(headers or [])
        self.stall_after = stall_after
        self.hits = 0
        self.released = threading.Event()

    def release(self):
        """Sends the responses this rule holds back (its delay) at once, now and from now on."""
        self.released.set()

    def matches(self, request):
        if self.remaining == 0:
            return False
        if self.method and request.method != self.method:
            return False
        if self.host and request.host != self.host:
            return False
        return self.path.search(request.path) is not None

    def replaces_response(self):
        return self.status is not None or self.body is not None

    def response(self, request):
        """The replacing response; "{path}" in a header value stands for the request's path and
        query (a redirect to the same path on another host)."""
        status = self.status if self.status is not None else 200
        target = request.path + (f"?{request.query_string}" if request.query_string else "")
        headers = [(k, v.replace("{path}", target)) for k, v in self.headers]
        if self.body is not None:
            return Response(status, self.body, "application/json", headers)
        response = Response.json({"detail": f"injected status {status}"}, status)
        response.headers.extend(headers)
        return response


def _encode_body(body):
    if body is None or isinstance(body, bytes):
        return body
    if isinstance(body, str):
        return body.encode("utf-8")
    return json.dumps(body).encode("utf-8")


def oversized_json(size):
    """A valid JSON text of exactly `size` bytes (at least 14): a long string in an object."""
    head, tail = b'{"detail": "', b'"}'
    return head + b"x" * max(0, size - len(head) - len(tail)) + tail


class FaultTable:
    """Thread-safe list of rules; the first live rule that matches a request wins."""

    def __init__(self):
        self._lock = threading.Lock()
        self._faults = []

    def add(self, fault):
        with self._lock:
            self._faults.append(fault)
        return fault

    def clear(self):
        with self._lock:
            for fault in self._faults:
                fault.release()  # nothing stays held for a test that has ended
            self._faults.clear()

    def take(self, request):
        """The rule for `request`, with its count used up by one; None when no rule matches.
        Stalling rules are taken by take_stall() alone, before the body is read."""
        with self._lock:
            for fault in self._faults:
                if fault.stall_after is None and fault.matches(request):
                    return self._use(fault)
        return None

    def take_stall(self, request):
        """The stalling rule for `request` (whose body is not read yet), with its count used up
        by one, when it is the first live rule that matches; None otherwise."""
        with self._lock:
            for fault in self._faults:
                if fault.matches(request):
                    return self._use(fault) if fault.stall_after is not None else None
        return None

    @staticmethod
    def _use(fault):
        if fault.remaining > 0:
            fault.remaining -= 1
        fault.hits += 1
        return fault
