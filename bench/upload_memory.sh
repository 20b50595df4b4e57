#!/usr/bin/env bash
# Peak resident memory of uploading a large archive: the client's streamed upload against
# curl -T (the peer tool), both sending the same file over TLS to a local sink that discards the
# bytes. The sink's certificate comes from a throwaway CA (the sandbox's), which both trust for
# this run only: uploads are https, as the client requires.
# Usage: bench/upload_memory.sh [size in MiB, default 1024; 1 with BENCH_SMOKE=1]
set -euo pipefail
cd "$(dirname "$0")/.."
default_mib=1024
[ -n "${BENCH_SMOKE:-}" ] && default_mib=1
size_mib=${1:-$default_mib}
build=${BUILD_DIR:-build}

[ -f "$build/build.ninja" ] || cmake --preset release >/dev/null
cmake --build "$build" --target bench_upload_memory -j2 >/dev/null

work=$(mktemp -d)
sink_pid=""
trap '[ -z "$sink_pid" ] || kill "$sink_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
file="$work/archive.bin"
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$file"

PYTHONPATH="$PWD" /usr/bin/python3 - "$work" <<'PY' &
import http.server, os, sys
from sandbox.ca import CertificateAuthority

class Sink(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_PUT(self):
        left = int(self.headers["Content-Length"])
        while left > 0:
            chunk = self.rfile.read(min(left, 1 << 20))
            if not chunk:
                break
            left -= len(chunk)
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *args):
        pass

work = sys.argv[1]
ca = CertificateAuthority(os.path.join(work, "ca"))
server = http.server.HTTPServer(("127.0.0.1", 0), Sink)
server.socket = ca.server_context("127.0.0.1").wrap_socket(server.socket, server_side=True)
# The port file appears last: once it is there, the CA file is complete and the sink listens.
with open(os.path.join(work, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(work, "port.tmp"), os.path.join(work, "port"))
server.serve_forever()
PY
sink_pid=$!
until [ -s "$work/port" ]; do
  kill -0 "$sink_pid" 2>/dev/null || { echo "the TLS sink did not start" >&2; exit 1; }
  sleep 0.1
done
url="https://127.0.0.1:$(cat "$work/port")/upload"
ca="$work/ca/ca.pem"
# Straight to the sink: no proxy of the caller's environment in between.
direct=(env -u http_proxy -u HTTP_PROXY -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY
        -u SSL_CERT_DIR -u CURL_CA_BUNDLE)

ours=$("${direct[@]}" SSL_CERT_FILE="$ca" "$build/bench_upload_memory" "$file" "$url")
[[ $ours == "status 200 "* ]] || { echo "upload failed: $ours" >&2; exit 1; }
ours=$(awk '{print $4}' <<<"$ours")
"${direct[@]}" /usr/bin/time -f '%M' -o "$work/peer-rss" \
  curl -sS --fail --cacert "$ca" -o /dev/null -T "$file" "$url"
peer=$(cat "$work/peer-rss")
echo "upload of ${size_mib} MiB over TLS: ostrel-cli peak RSS ${ours} KiB, curl -T peak RSS" \
  "${peer} KiB, ratio $(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')"
