"""The platform's public system service: latest versions, client download, package index."""

import io
import re
import struct
import zipfile
import zlib
from pathlib import Path

from .http_wire import Response

PACKAGES = ("ostrel-cli", "ostrel", "ostrel-connector")
INDEX_PREFIX = "/api/v1/packages/"
# The client only installs an x86-64 ELF executable, so the default download is a real one.
DEFAULT_CLI_EXECUTABLE = "/bin/true"


def cli_zip(entries):
    """A zip archive of (name, bytes, mode) entries; a name ending in "/" is a folder."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0))
            is_dir = name.endswith("/")
            info.external_attr = ((0o040000 if is_dir else 0o100000) | mode) << 16
            if is_dir:
                info.external_attr |= 0x10
            info.compress_type = zipfile.ZIP_DEFLATED
            zf.writestr(info, data)
    return buf.getvalue()


_ZERO_BLOCK = bytes(1 << 20)


def _deflated_zeros_block():
    """The raw deflate output of 1 MiB of zeros ended by a full flush: the compressor starts
    afresh after it, so the same bytes, repeated, deflate any number of MiB of zeros."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return compressor.compress(_ZERO_BLOCK) + compressor.flush(zlib.Z_FULL_FLUSH)


def bomb_zip(entries):
    """A zip archive whose (name, head, zero_mib, mode) entries each hold `head` followed by
    `zero_mib` MiB of zeros, deflated in about a kilobyte per MiB and built in well under a second
    per GiB: what a hostile server sends to fill the client's disk. Sizes are declared honestly
    (each entry below 4 GiB)."""
    block = _deflated_zeros_block()
    local, central = io.BytesIO(), io.BytesIO()
    for name, head, zero_mib, mode in entries:
        compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
        data = compressor.compress(head) + compressor.flush(zlib.Z_FULL_FLUSH)
        data += block * zero_mib + zlib.compressobj(9, zlib.DEFLATED, -15).flush()
        crc = zlib.crc32(head)
        for _ in range(zero_mib):
            crc = zlib.crc32(_ZERO_BLOCK, crc)
        size = len(head) + zero_mib * len(_ZERO_BLOCK)
        raw_name = name.encode()
        offset = local.tell()
        # version 2.0, no flags, deflate, 2026-01-01 00:00
        common = struct.pack("<HHHHHIIIHH", 20, 0, 8, 0, 0x5C21, crc, len(data), size,
                             len(raw_name), 0)
        local.write(b"PK\x03\x04" + common + raw_name + data)
        central.write(b"PK\x01\x02" + struct.pack("<H", 0x0314) + common +
                      struct.pack("<HHHII", 0, 0, 0, (0o100000 | mode) << 16, offset) + raw_name)
    directory = central.getvalue()
    end = struct.pack("<HHHHIIH", 0, 0, len(entries), len(entries), len(directory), local.tell(), 0)
    return local.getvalue() + directory + b"PK\x05\x06" + end


class SystemService:
    def __init__(self, scenario, index):
        self.scenario = scenario
        self.index = index

    def handle(self, request):
        if request.method not in ("GET", "HEAD"):
            return Response.json({"detail": f'Method "{request.method}" not allowed.'}, 405)
        m = re.fullmatch(r"/api/v1/versions/([^/]+)/", request.path)
        if m:
            return self.versions(m.group(1))
        if request.path == "/api/v1/get-cli/":
            return self.get_cli(request.query.get("platform", ""))
        if request.path.startswith(INDEX_PREFIX) or request.path == INDEX_PREFIX.rstrip("/"):
            if not request.path.startswith(INDEX_PREFIX):
                return Response(301, b"", headers=[("Location", INDEX_PREFIX)])
            return self.index.handle_index(request, INDEX_PREFIX)
        if request.path == "/":
            return Response(200, "ostrel system service\n", "text/plain")
        return Response.json({"detail": "Not found."}, 404)

    def versions(self, package):
        if package not in PACKAGES:
            return Response.json({"detail": "Not found."}, 404)
        with self.scenario.lock:
            latest = self.scenario.latest.get(package)
        body = {"name": package}
        if latest is not None:
            body["latest_stable"] = latest
            body["latest"] = latest
        return Response.json(body)

    def get_cli(self, platform):
        if platform != "linux":
            return Response.json([{"detail": f"Unknown platform '{platform}'.", "field": "platform"}],
                                 400)
        with self.scenario.lock:
            download = self.scenario.cli_download
        if isinstance(download, bytes):
            return Response(200, download, "application/zip")
        entries = download or [("ostrel-cli", Path(DEFAULT_CLI_EXECUTABLE).read_bytes(), 0o755)]
        return Response(200, cli_zip(entries), "application/zip")
