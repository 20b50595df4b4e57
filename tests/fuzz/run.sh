#!/usr/bin/env bash
# Runs every fuzz target for FUZZ_SECONDS seconds (default 60) and prints, per target, the runs,
# executions per second, coverage features and any crash with the path of its reproducer.
# When clang++ cannot link a libFuzzer target, installs Debian's clang and its compiler runtime
# first (scripts/install-deps.sh fuzz).
#
#   FUZZ_SECONDS=600 FUZZ_TARGETS="url version" bash tests/fuzz/run.sh
#
# New inputs the fuzzer finds go to build-fuzz/corpus/<target>/ (the committed seeds in
# tests/fuzz/corpus/<target>/ are only read); reproducers to build-fuzz/artifacts/<target>/.
# FUZZ_SMOKE=1 (make fuzz-smoke, run by CI) starts each target from its committed seeds alone:
# they are replayed, then fuzzed for the rest of FUZZ_SECONDS; new inputs go to
# build-fuzz/smoke-corpus/<target>/, emptied first, so a run takes as long on a developer's
# machine as on a fresh one.
# Exits 1 when any target found a crash, leak, timeout (> 1 s per input, also when replayed
# alone) or out-of-memory (> 512 MiB).
set -uo pipefail
cd "$(dirname "$0")/../.."

seconds="${FUZZ_SECONDS:-60}"
here=tests/fuzz
build=build-fuzz

# Whether clang++ (the compiler of the fuzz preset) builds and links a libFuzzer target with the
# sanitizers and C++20 headers: the same thing the build needs, tried on one small file.
toolchain_ready() {
  local probe status
  probe=$(mktemp -d) || return 1
  cat >"$probe/probe.cpp" <<'CPP'
#include <cstdint>
#include <string>
static std::string last;
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  last.assign(reinterpret_cast<const char*>(data), size);
  return 0;
}
CPP
  clang++ -std=c++20 -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
    >"$probe/log" 2>&1
  status=$?
  [ $status -eq 0 ] || toolchain_log=$(head -5 "$probe/log")
  rm -rf "$probe"
  return $status
}

toolchain_log=""
if ! toolchain_ready; then
  echo "Installing clang and its libFuzzer runtime from Debian"
  bash scripts/install-deps.sh fuzz || { echo "could not install clang"; exit 1; }
  hash -r  # the compiler may now be found elsewhere on PATH
  if ! toolchain_ready; then
    echo "clang++ cannot build a libFuzzer target:"
    echo "$toolchain_log"
    exit 1
  fi
fi

cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz -j "${JOBS:-$(nproc)}" || exit 1

dictionary_for() {
  case "$1" in
    config_file | config_migration | app_config) echo "$here/dict/toml.dict" ;;
    json_records | status400) echo "$here/dict/json.dict" ;;
    url) echo "$here/dict/url.dict" ;;
  esac
}

# Inputs as large as a small archive or configuration file; a long name needs some room too.
max_len_for() {
  case "$1" in
    zip_extract | tar_writer) echo 65536 ;;
    *) echo 8192 ;;
  esac
}

# Scratch files of the harnesses in memory when possible: writes and fsync cost nothing there.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

targets="${FUZZ_TARGETS:-$(ls $here/*_fuzz.cpp | sed 's|.*/||; s|_fuzz.cpp$||')}"
failed=0
summary=()
for target in $targets; do
  corpus="$build/corpus/$target"
  if [ -n "${FUZZ_SMOKE:-}" ]; then
    corpus="$build/smoke-corpus/$target"
    rm -rf "$corpus"
  fi
  artifacts="$build/artifacts/$target/"
  log="$build/logs/$target.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  args=(-max_total_time="$seconds" -timeout=1 -rss_limit_mb=512 -malloc_limit_mb=512
        -max_len="$(max_len_for "$target")" -print_final_stats=1 -artifact_prefix="$artifacts")
  dict="$(dictionary_for "$target")"
  [ -n "$dict" ] && args+=(-dict="$dict")
  echo "== $target: fuzzing for ${seconds}s"
  # A smaller allocator quarantine keeps the memory limit about the harness, not ASan.
  ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=64}" \
    "$build/fuzz_$target" "${args[@]}" "$corpus" "$here/corpus/$target" >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
  line="$target: runs ${runs:-?}, ${speed:-?} exec/s, ${cov:-cov: ? ft: ?}, corpus $(ls "$corpus" | wc -l) files"
  reproducers=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log")
  if [ $status -ne 0 ] || [ -n "$reproducers" ]; then
    kind=$(grep -oE 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer): [a-z-]+|fuzz property broken: .*|runtime error: .*' "$log" | head -1)
    if [ "$kind" = "ERROR: libFuzzer: timeout" ] && [ "$(echo "$reproducers" | wc -l)" -eq 1 ] &&
      replay=$("$build/fuzz_$target" -timeout=1 -rss_limit_mb=512 -malloc_limit_mb=512 \
        "$reproducers" 2>&1); then
      # The limit is wall-clock time: on a busy machine a quick input can overrun it. One that
      # runs within the limit when replayed alone is no finding (the run was cut short, though).
      took=$(echo "$replay" | grep -oE 'in [0-9]+ ms' | tail -1)
      line="$line; timeout not reproduced alone (${took:-in ? ms}): the machine was busy"
    else
      failed=1
      line="$line; FAILED (${kind:-exit $status}), reproducer: ${reproducers:-none}, log: $log"
    fi
  fi
  echo "$line"
  summary+=("$line")
done

echo
echo "== fuzz summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
exit $failed
