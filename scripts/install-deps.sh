#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, test and run its demo.
# Idempotent: when every package is present it only checks and returns.
#
#   bash scripts/install-deps.sh        # build, test and demo
#   bash scripts/install-deps.sh fuzz   # the fuzzing toolchain of tests/fuzz/run.sh
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libcli11-dev nlohmann-json3-dev libtomlplusplus-dev libcurl4-openssl-dev
  libgit2-dev zlib1g-dev libzip-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-venv python3-pip python3-pytest python3-pexpect python3-cryptography
  python3-pytest-xdist  # the end-to-end tests run in parallel
  libarchive-tools curl hyperfine ccache iputils-ping
  strace  # the end-to-end tests watch upgrade's system calls
  dpkg-dev lintian man-db groff-base  # release package: dpkg-shlibdeps, lintian, manual pages
  clang-format  # the format check of make test
  zsh fish  # the shell completions are tested in the real shells
  gh  # peer tool timed by bench/help.sh
  # make portable: static archives linked in; make portability-check: its Debian roots
  libssl-dev libpcre2-dev libhttp-parser-dev mmdebstrap
  lld valgrind  # make portable: linked with lld, its start-up code laid out from a callgrind run
)

# The fuzz targets need clang and its compiler runtime, whose libclang_rt.fuzzer is libFuzzer
# (with the runtimes of the sanitizers). Debian's default clang has both.
if [ "${1:-}" = fuzz ]; then
  packages=(clang libclang-rt-dev)
elif [ $# -gt 0 ]; then
  echo "usage: install-deps.sh [fuzz]" >&2
  exit 2
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
