#!/usr/bin/env bash
# Peak resident memory of uploading a large archive: the client's streamed upload against
# curl -T (the peer tool), both sending the same file to a local sink that discards the bytes.
# Usage: bench/upload_memory.sh [size in MiB, default 1024]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
build=${BUILD_DIR:-build}

[ -f "$build/build.ninja" ] || cmake --preset release >/dev/null
cmake --build "$build" --target bench_upload_memory -j2 >/dev/null

work=$(mktemp -d)
trap 'kill "$sink_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
file="$work/archive.bin"
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$file"

/usr/bin/python3 - "$work/port" <<'PY' &
import http.server, sys
class Sink(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_PUT(self):
        left = int(self.headers["Content-Length"])
        while left > 0:
            left -= len(self.rfile.read(min(left, 1 << 20)))
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Sink)
open(sys.argv[1], "w").write(str(server.server_address[1]))
server.serve_forever()
PY
sink_pid=$!
while [ ! -s "$work/port" ]; do sleep 0.1; done
url="http://127.0.0.1:$(cat "$work/port")/upload"

ours=$(env -u http_proxy -u HTTP_PROXY "$build/bench_upload_memory" "$file" "$url" | awk '{print $4}')
peer=$( { env -u http_proxy -u HTTP_PROXY /usr/bin/time -f '%M' curl -sS -o /dev/null -T "$file" "$url"; } 2>&1 | tail -1)
echo "upload of ${size_mib} MiB: ostrel-cli peak RSS ${ours} KiB, curl -T peak RSS ${peer} KiB," \
  "ratio $(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')"
