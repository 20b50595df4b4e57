#!/usr/bin/env bash
# The reload watcher's benchmarks: the latency from a save to the reload file against inotifywait
# or a bare inotify loop, with the watcher's idle CPU (watcher_bench), and the set-up of one watch
# cycle on a large tree (watcher_rewatch_bench).
# Usage: bench/watcher.sh [rounds, default 20] [idle seconds, default 5] [folders, default 2000]
# BENCH_SMOKE=1: 2 rounds, 1 idle second and 50 folders, to see that both still work.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
if [ -n "${BENCH_SMOKE:-}" ]; then
  set -- "${1:-2}" "${2:-1}" "${3:-50}"
fi
[ -f "$build/build.ninja" ] || cmake --preset release >/dev/null
cmake --build "$build" --target watcher_bench watcher_rewatch_bench -j2 >/dev/null
"$build/watcher_bench" "${1:-20}" "${2:-5}"
"$build/watcher_rewatch_bench" "${3:-2000}" "${1:-20}"
