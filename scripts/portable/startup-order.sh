#!/usr/bin/env bash
# Lists the functions an unstripped build of the client runs for `--help` with no configuration,
# one symbol a line, for the linker's --symbol-ordering-file (cmake/portable/startup_order.cmake).
# Usage: scripts/portable/startup-order.sh EXECUTABLE OUTPUT
set -euo pipefail
executable="$(realpath "$1")"
output="$2"
valgrind="$(command -v valgrind || true)"
if [ -z "$valgrind" ]; then
  echo "valgrind is missing: it profiles the portable executable's start-up" \
       "(Debian package valgrind; bash scripts/install-deps.sh)" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/run"
# A clean environment, an empty home and an empty working folder: the bare start-up path, the
# same on every build machine.
if ! (cd "$work/run" && env -i HOME="$work/home" "$valgrind" --tool=callgrind --demangle=no \
        --compress-strings=no --callgrind-out-file="$work/callgrind.out" \
        "$executable" --help >"$work/stdout" 2>"$work/stderr"); then
  cat "$work/stderr" >&2
  echo "profiling $executable --help failed" >&2
  exit 1
fi
# callgrind names each function as fn= (run) or cfn= (called), with 'N for recursion depths;
# unnamed code (0x...) and its own labels such as "(below main)" are no symbols.
grep -E "^c?fn=" "$work/callgrind.out" | sed -e 's/^c\?fn=//' -e "s/'[0-9]*\$//" \
  | grep -v -e '^0x' -e '[ ()]' >"$work/profile.txt"
# The C library picks its string functions by the processor (__memcpy_avx_unaligned_erms,
# __memcpy_evex_unaligned_erms, ...), and valgrind's virtual processor lacks some features of the
# real one: every variant of each such function that ran goes in, so the list holds the one that
# runs where the executable runs, and does not depend on the build machine.
nm --defined-only "$executable" | awk '{ print $3 }' >"$work/symbols.txt"
awk '
  function family(name,  f) {
    f = name
    while (match(f, /_(sse2|ssse3|sse4_1|sse4_2|sse42|avx|avx2|avx512|evex|evex512|generic|erms|unaligned|movbe|rtm|no_vzeroupper)$/))
      f = substr(f, 1, RSTART - 1)
    return (f != name && f ~ /^__/) ? f : ""
  }
  FNR == NR { print; f = family($0); if (f != "") families[f] = 1; next }
  { f = family($0); if (f != "" && f in families) print }
' "$work/profile.txt" "$work/symbols.txt" >"$work/expanded.txt"
# callgrind's order of first appearance varies between runs: sorted, the list (and so the
# executable) does not.
LC_ALL=C sort -u "$work/expanded.txt" >"$work/order.txt"
count="$(wc -l <"$work/order.txt")"
if [ "$count" -lt 100 ]; then
  echo "profiling $executable --help found only $count functions" >&2
  exit 1
fi
mv "$work/order.txt" "$output"
