#!/usr/bin/env bash
# Start-up cost of `ostrel-cli --help` against peer command-line tools, in one hyperfine run.
# Usage: bench/help.sh [path to ostrel-cli]   (default: build/ostrel-cli, the release build)
# BENCH_SMOKE=1: three runs of each, to see that the script still works.
set -euo pipefail
cd "$(dirname "$0")/.."
binary="${1:-${BUILD_DIR:-build}/ostrel-cli}"
[ -x "$binary" ] || { echo "build the release binary first: make build" >&2; exit 1; }

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"  # no configuration: the bare start-up path

commands=("$binary --help" "git --version")
if command -v gh >/dev/null; then
  commands+=("gh --help")
fi
runs=(--warmup 20 --min-runs 200)
[ -n "${BENCH_SMOKE:-}" ] && runs=(--warmup 1 --runs 3)
hyperfine -N "${runs[@]}" --export-markdown "$home/result.md" \
  --export-json "$home/result.json" "${commands[@]}"
cat "$home/result.md"
# Medians and their ratio to ours (the figure the target is set on: at most 0.2 of gh's).
python3 - "$home/result.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours = results[0]["median"]
for r in results:
    print(f"median {r['command']}: {r['median'] * 1000:.2f} ms; ours / this = {ours / r['median']:.3f}")
PY
