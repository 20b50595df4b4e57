#!/usr/bin/env bash
# Wall time of apps, describe, publish and install at a simulated round trip (default 50 ms),
# with connection reuse (after) and without it (OSTREL_HTTP_REUSE=0, before), each against its
# lower bound, and at 0 ms (local). Usage: bench/latency.sh [binary] [round trip in ms] [runs]
# The binary defaults to the release build, build/ostrel-cli (make build); the ASan build is
# several times slower to start and says little about round trips. BENCH_SMOKE=1: one run at a
# 5 ms round trip, to see that the script still works.
set -euo pipefail
cd "$(dirname "$0")/.."
binary="${1:-${BUILD_DIR:-build}/ostrel-cli}"
[ -x "$binary" ] || { echo "build the release binary first: make build" >&2; exit 1; }
if [ -n "${BENCH_SMOKE:-}" ]; then
  exec /usr/bin/python3 bench/latency.py "$binary" "${2:-5}" "${3:-1}"
fi
exec /usr/bin/python3 bench/latency.py "$binary" "${2:-50}" "${3:-5}"
