#!/usr/bin/env bash
# Compares the select-and-pack step of a publication with the peer pipeline
#   git ls-files -z | tar --null -T - -cf - | gzip -6
# on the same synthetic app (about 5,000 files, 250 MB), in one run. Prints wall times, sizes and
# their ratios, and the peak resident memory of our step.
#   bench/archive_bench.sh [build folder]     (default: build)
# ARCHIVE_BENCH_ARGS passes options to archive_make_app.py (--files N --megabytes M); with
# BENCH_SMOKE=1 the app is tiny (40 files, 1 MB).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-${BUILD_DIR:-$here/../build}}"
bench="$build/archive_bench"
[ -x "$bench" ] || { echo "build $bench first (make build)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
app="$work/app"
echo "building the synthetic app in $app ..."
smoke_args=""
[ -n "${BENCH_SMOKE:-}" ] && smoke_args="--files 40 --megabytes 1"
/usr/bin/python3 "$here/archive_make_app.py" "$app" ${ARCHIVE_BENCH_ARGS:-$smoke_args}
echo "files: $(git -C "$app" ls-files | wc -l), bytes: $(du -sb --exclude=.git "$app" | cut -f1)"
cat "$app"/pkg*/mod*/* >/dev/null  # warm the page cache for both contestants

now() { date +%s.%N; }
t0=$(now)
(cd "$app" && git ls-files -z | tar --null -T - -cf - | gzip -6 >"$work/peer.tar.gz")
t1=$(now)
peer_time=$(echo "$t1 - $t0" | bc)
peer_size=$(stat -c %s "$work/peer.tar.gz")

run_ours() {  # threads -> "seconds size peak-kB"
  local out rss
  out=$(/usr/bin/time -f "%M" -o "$work/rss" "$bench" "$app" "$work/ours.tar.gz" "$1" 2>/dev/null)
  rss=$(cat "$work/rss")
  echo "$(echo "$out" | cut -d' ' -f1) $(echo "$out" | cut -d' ' -f3) $rss"
}
read -r one_time one_size one_rss <<<"$(run_ours 1)"
threads=$(nproc); [ "$threads" -gt 4 ] && threads=4
read -r par_time par_size par_rss <<<"$(run_ours "$threads")"

gzip -t "$work/ours.tar.gz"
ratio() { echo "scale=3; $1 / $2" | bc; }
printf '%-34s %8s s %12s bytes\n' "peer: git ls-files | tar | gzip -6" "$peer_time" "$peer_size"
printf '%-34s %8s s %12s bytes  time %sx  size %sx  peak %s kB\n' "ours, 1 thread" "$one_time" \
  "$one_size" "$(ratio "$one_time" "$peer_time")" "$(ratio "$one_size" "$peer_size")" "$one_rss"
printf '%-34s %8s s %12s bytes  time %sx  size %sx  peak %s kB\n' "ours, $threads threads" \
  "$par_time" "$par_size" "$(ratio "$par_time" "$peer_time")" "$(ratio "$par_size" "$peer_size")" \
  "$par_rss"
