#!/usr/bin/env bash
# Runs every benchmark script of this folder (make bench builds the release binary first).
set -euo pipefail
cd "$(dirname "$0")"
for script in *.sh; do
  case "$script" in run.sh | smoke.sh) continue ;; esac
  echo "== $script"
  bash "$script"
done
