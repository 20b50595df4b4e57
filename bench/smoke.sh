#!/usr/bin/env bash
# Runs every benchmark script of this folder once with tiny inputs (BENCH_SMOKE=1), so that none
# of them rots unnoticed: a failing script fails this run, and its output is shown. Nothing they
# measure is judged. `make bench-smoke` (part of `make test`) runs it after the release build.
# A new script takes its tiny inputs from BENCH_SMOKE=1 as well, and its build folder from
# BUILD_DIR (default build).
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=$(realpath -m "${BUILD_DIR:-build}")
export BUILD_DIR BENCH_SMOKE=1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=()
for path in bench/*.sh; do
  script=${path#bench/}
  case "$script" in run.sh | smoke.sh) continue ;; esac
  started=$SECONDS
  if bash "$path" >"$log" 2>&1 </dev/null; then
    echo "ok   $script ($((SECONDS - started)) s)"
  else
    echo "FAIL $script ($((SECONDS - started)) s):"
    sed 's/^/    /' "$log"
    failed+=("$script")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "benchmark scripts that failed: ${failed[*]}"
  exit 1
fi
