#!/usr/bin/env bash
# Reproducibility check of a release: scripts/release_check.sh [VERSION]
# Packages the committed state (HEAD) twice, in two fresh clones in different folders, each
# compiled from scratch (no compiler cache), and compares the .deb, the .zip and SHA256SUMS
# byte for byte. Exit status 0 when they are identical.
set -euo pipefail

version="${1:-v0.1.0}"
root="$(cd "$(dirname "$0")/.." && pwd)"
commit="$(git -C "$root" rev-parse HEAD)"
work="$(mktemp -d "${TMPDIR:-/tmp}/ostrel-release-check.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The static libraries of the zip's executable are built once, from Debian's source packages,
# and shared by both packagings (each still compiles and links the client itself).
JOBS="$(nproc)" bash "$root/scripts/portable/build-deps.sh" "$root/build-portable/deps"
export OSTREL_PORTABLE_DEPS="$root/build-portable/deps"
# This checks reproducibility, it makes no release: both packagings use the libraries built above,
# an older Debian revision too (warned about there) where the installed one is no longer served.
export ALLOW_OLDER_SOURCES=1

# Both builds run at once, each with half the jobs: on a shared machine that takes about as
# long as one build.
jobs="$(( ($(nproc) + 1) / 2 ))"
pids=()
for side in first second-folder; do
  git clone -q --no-checkout "$root" "$work/$side"
  git -C "$work/$side" checkout -q --detach "$commit"
  echo "== packaging $version of ${commit:0:12} in $work/$side"
  (cd "$work/$side" && CCACHE_DISABLE=1 JOBS="$jobs" bash scripts/package.sh "$version" \
     build-package dist) > "$work/$side.log" 2>&1 &
  pids+=("$!")
done
for i in 0 1; do
  if ! wait "${pids[$i]}"; then
    cat "$work"/*.log
    exit 1
  fi
done

status=0
for file in $(cd "$work/first/dist" && ls); do
  if cmp -s "$work/first/dist/$file" "$work/second-folder/dist/$file"; then
    echo "identical: $file ($(stat -c %s "$work/first/dist/$file") bytes)"
  else
    echo "DIFFERENT: $file"
    status=1
  fi
done
if [ "$status" -eq 0 ]; then
  echo "Reproducible: both builds of ${commit:0:12} gave byte-identical files."
fi
exit "$status"
