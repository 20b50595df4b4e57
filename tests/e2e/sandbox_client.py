"""A plain Python HTTPS client that reaches the sandbox's hosts through its proxy."""

import base64
import json
import ssl
import urllib.error
import urllib.request


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def json(self):
        return json.loads(self.body)


def request(sandbox, method, url, body=None, headers=None, auth=None, timeout=30):
    """Sends one request through the sandbox proxy, trusting only the sandbox CA."""
    ctx = ssl.create_default_context(cafile=sandbox.ca_path)
    opener = urllib.request.build_opener(
        urllib.request.ProxyHandler({"http": sandbox.proxy_url, "https": sandbox.proxy_url}),
        urllib.request.HTTPSHandler(context=ctx))
    if isinstance(body, (dict, list)):
        body = json.dumps(body).encode()
        headers = dict(headers or {}, **{"Content-Type": "application/json; charset=utf-8"})
    req = urllib.request.Request(url, data=body, method=method, headers=dict(headers or {}))
    if auth:
        token = base64.b64encode(f"{auth[0]}:{auth[1]}".encode()).decode()
        req.add_header("Authorization", f"Basic {token}")
    try:
        with opener.open(req, timeout=timeout) as resp:
            return Answer(resp.status, resp.headers, resp.read())
    except urllib.error.HTTPError as err:
        return Answer(err.code, err.headers, err.read())
