#!/usr/bin/env bash
# Start-up of `ostrel-cli --help`, static against dynamic, in one hyperfine run beside `gh --help`
# and a static C "hello world" compiled here (the floor: a process that only starts and prints).
# Usage: bench/startup.sh [static ostrel-cli] [dynamic ostrel-cli]
#        (default build-portable/ostrel-cli and build/ostrel-cli: make bench-startup builds both)
# Goals: static at most 0.05 x gh, and within 2 x the static hello world (medians).
set -euo pipefail
cd "$(dirname "$0")/.."
static="${1:-build-portable/ostrel-cli}"
dynamic="${2:-build/ostrel-cli}"
for binary in "$static" "$dynamic"; do
  if [ ! -x "$binary" ]; then
    # make bench runs every script here after a release build only: not an error there.
    if [ $# -eq 0 ]; then echo "skipped: $binary is missing (make bench-startup)"; exit 0; fi
    echo "$binary is missing: make portable build" >&2
    exit 1
  fi
done
command -v gh >/dev/null || { echo "gh is missing: bash scripts/install-deps.sh" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"  # no configuration: the bare start-up path
mkdir "$HOME"
printf '#include <stdio.h>\nint main(void) { puts("hello"); return 0; }\n' > "$work/hello.c"
gcc -O2 -static -s -o "$work/hello" "$work/hello.c"

hyperfine -N --warmup 20 --min-runs 300 --export-json "$work/result.json" \
  --command-name "static ostrel-cli --help" "$static --help" \
  --command-name "dynamic ostrel-cli --help" "$dynamic --help" \
  --command-name "gh --help" "gh --help" \
  --command-name "static C hello world" "$work/hello" >/dev/null

python3 - "$work/result.json" "$static" <<'PY'
import json, os, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
static = results["static ostrel-cli --help"]
print(f"static executable: {os.path.getsize(sys.argv[2]) / 1e6:.1f} MB")
for name, median in results.items():
    print(f"median {name:28} {median * 1000:8.2f} ms   static / this = {static / median:6.3f}")
gh, hello = results["gh --help"], results["static C hello world"]
print(f"static / gh = {static / gh:.3f} (goal <= 0.05); static / hello world = "
      f"{static / hello:.2f} (goal <= 2); dynamic / static = "
      f"{results['dynamic ostrel-cli --help'] / static:.1f}")
# On a loaded machine the wall-clock figures carry the waits for a core; the CPU time each run
# used (user + system, mean) shows the programs' own cost.
cpu = {r["command"]: r["user"] + r["system"] for r in json.load(open(sys.argv[1]))["results"]}
mine = cpu["static ostrel-cli --help"]
print("CPU per run: " + ", ".join(f"{name} {t * 1000:.2f} ms" for name, t in cpu.items()))
print(f"CPU ratios: static / gh = {mine / cpu['gh --help']:.3f}; static / hello world = "
      f"{mine / cpu['static C hello world']:.2f}; dynamic / static = "
      f"{cpu['dynamic ostrel-cli --help'] / mine:.1f}")
PY

# What start-up costs in the main is the memory it touches: page faults per run, where perf runs.
if command -v perf >/dev/null && perf stat -e page-faults true >/dev/null 2>&1; then
  faults() { perf stat -x, -r 200 -e page-faults "$@" 2>&1 >/dev/null | cut -d, -f1; }
  echo "page faults per run: static ostrel-cli --help $(faults "$static" --help)," \
       "static C hello world $(faults "$work/hello")"
fi
