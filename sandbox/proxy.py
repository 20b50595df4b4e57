"""The intercepting proxy: CONNECT is answered with TLS for the requested host, plain absolute-form
requests are served directly; every request inside goes to one dispatch function.

With a latency set (Sandbox.latency, seconds), every new connection, every CONNECT, every server
flight of a TLS handshake and every request is held back by that long from the arrival of what
it answers, so that each round trip of the client costs what it would on a real link.

With an idle close set (Sandbox.idle_close), kept-alive connections end the way they do at a server
whose idle timeout is short: "answered" closes each connection right after its answer, so the
client finds it closed before it sends the next request; "racing" keeps it open but closes it when
the next request arrives, unread by the application (the timeout fired while the request
travelled): the request is logged as discarded, never dispatched."""

import socket
import socketserver
import ssl
import time

from . import http_wire
from .http_wire import BadRequest, Request, Stalled

IDLE_TIMEOUT = 120


class _Handler(socketserver.BaseRequestHandler):
    def setup(self):
        self.request.settimeout(IDLE_TIMEOUT)
        self._connection = None  # this connection's record in the sandbox, once noted

    def handle(self):
        try:
            self._hold_back()  # the TCP handshake
            self._serve(self.request, "http", None)
        except (OSError, BadRequest, Stalled, ssl.SSLError):
            pass  # the peer went away or spoke nonsense: nothing to answer

    def _hold_back(self):
        latency = self.server.sandbox.latency
        if latency > 0:
            time.sleep(latency)

    def _note_connection(self, scheme, host):
        if self._connection is None:
            self._connection = self.server.sandbox.note_connection(scheme, host)

    def _serve(self, sock, scheme, tunnel_host):
        rfile = sock.makefile("rb")
        served = 0
        while True:
            head = http_wire.read_head(rfile)
            if head is None:
                return
            method, target, version, headers = head
            if method == "CONNECT" and tunnel_host is None:
                host = target.rsplit(":", 1)[0].strip("[]")
                self._note_connection("https", host)
                self._hold_back()
                sock.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                rfile.close()
                return self._serve(self._tls(sock, host), "https", host)
            if served and self.server.sandbox.idle_close == "racing":
                return self._discard(sock, rfile, scheme, tunnel_host, method, target, headers)
            served += 1
            if not self._one(sock, rfile, scheme, tunnel_host, method, target, version, headers):
                return
            if self.server.sandbox.idle_close == "answered":
                return _close(sock)

    def _discard(self, sock, rfile, scheme, tunnel_host, method, target, headers):
        """Reads a request on a connection the server has given up, logs it, closes (FIN)."""
        http_wire.read_body(rfile, headers)
        host, path = self._host_and_path(scheme, tunnel_host, target, headers)
        self.server.sandbox.note_discarded(method, host, path.split("?", 1)[0])
        _close(sock)

    def _tls(self, sock, host):
        """The TLS handshake inside a tunnel: one server flight with TLS 1.3, two with 1.2."""
        ctx = self.server.sandbox.ca.server_context(host)
        # Held back from the ClientHello's arrival, as every flight: what the client does before
        # sending it (reading its trust store, say) adds to the round trip, as on a real link.
        sock.recv(1, socket.MSG_PEEK)
        self._hold_back()
        tls = ctx.wrap_socket(sock, server_side=True)
        flights = 1 if tls.version() in (None, "TLSv1.3") else 2
        if flights == 2:
            self._hold_back()
        self.server.sandbox.note_tls(self._connection, tls.version(), flights)
        return tls

    def _one(self, sock, rfile, scheme, tunnel_host, method, target, version, headers):
        """Serves one request; returns whether the connection stays open."""
        host, target = self._host_and_path(scheme, tunnel_host, target, headers)
        self._note_connection(scheme, host)
        if "100-continue" in headers.get("Expect", "").lower():
            sock.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        path = target.split("?", 1)[0]
        body = http_wire.read_body(rfile, headers, rate=self.server.sandbox.read_rate(host),
                                   stall=self.server.sandbox.stall_for(method, host, path))
        request = Request(method, scheme, host, target, headers, body)
        self._hold_back()
        response = self.server.sandbox.dispatch(request)
        if response.delay:
            if response.released is not None:
                response.released.wait(response.delay)
            else:
                time.sleep(response.delay)
        close = http_wire.wants_close(version, headers)
        http_wire.write_response(sock, response, head_only=(method == "HEAD"), close=close)
        return not close and not response.reset and not response.drop

    @staticmethod
    def _host_and_path(scheme, tunnel_host, target, headers):
        """The host a request is for and its origin-form target (path and query)."""
        if target.startswith(("http://", "https://")):
            _, _, rest = target.partition("://")
            authority, _, path = rest.partition("/")
            host = authority.rsplit(":", 1)[0] if authority.count(":") == 1 else authority
            return host, "/" + path
        return tunnel_host or headers.get("Host", "").rsplit(":", 1)[0], target


def _close(sock):
    """Ends a connection with a FIN (no TLS close_notify), as a server process timing out does."""
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


class ProxyServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, sandbox, port):
        self.sandbox = sandbox
        super().__init__(("127.0.0.1", port), _Handler)

    def server_bind(self):
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        super().server_bind()
