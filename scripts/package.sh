#!/usr/bin/env bash
# Builds a release: scripts/package.sh VERSION [BUILD_DIR] [DIST_DIR]
#   VERSION    vMAJOR.MINOR.PATCH[-alphaN|-betaN|-rcN], stamped into the executable
#   BUILD_DIR  release build folder of its own (default build-package)
#   DIST_DIR   receives ostrel-cli_<debian version>_amd64.deb, ostrel-cli-<VERSION>-linux.zip
#              and SHA256SUMS (default dist)
# A work tree with uncommitted changes is refused unless ALLOW_DIRTY=1. Two runs on one commit
# give byte-identical files: every time inside comes from the commit (SOURCE_DATE_EPOCH).
#
# The .deb holds the executable linked against Debian's shared libraries. The zip, which
# `upgrade` installs on any Linux, holds the static executable (ZIP_BUILD=static, the default),
# built in BUILD_DIR/portable with the libraries of scripts/portable/build-deps.sh, kept in
# OSTREL_PORTABLE_DEPS (default build-portable/deps of this clone); a library whose installed
# Debian revision no archive serves any more is refused (an older revision lacks its fixes) unless
# ALLOW_OLDER_SOURCES=1. ZIP_BUILD=dynamic puts the .deb's executable in the zip instead (the
# quick package test).
set -euo pipefail

version="${1:-}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(realpath -m "${2:-$root/build-package}")"
dist_dir="$(realpath -m "${3:-$root/dist}")"
cd "$root"
zip_build="${ZIP_BUILD:-static}"
if [ "$zip_build" != static ] && [ "$zip_build" != dynamic ]; then
  echo "ZIP_BUILD must be static or dynamic, not \"$zip_build\"" >&2
  exit 2
fi

if ! debian_version="$(OSTREL_RELEASE_VERSION="$version" cmake -P cmake/release/version.cmake 2>&1)"; then
  echo "$debian_version" >&2
  exit 2
fi

if [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
  if [ "${ALLOW_DIRTY:-}" != "1" ]; then
    echo "The work tree has uncommitted changes; commit them first, or build anyway with" \
         "ALLOW_DIRTY=1 (the release then does not match its commit)." >&2
    git status --short >&2
    exit 2
  fi
  echo "WARNING: packaging a work tree with uncommitted changes (ALLOW_DIRTY=1)" >&2
fi

SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
export SOURCE_DATE_EPOCH
# Files created by the build, the staging tree and the archives do not depend on the caller's mask.
umask 022

# The static executable's libraries first: a release refuses outdated sources before it builds
# anything else.
if [ "$zip_build" = static ]; then
  portable_deps="$(realpath -m "${OSTREL_PORTABLE_DEPS:-$root/build-portable/deps}")"
  JOBS="${JOBS:-$(nproc)}" bash scripts/portable/build-deps.sh --release "$portable_deps"
fi

cmake --preset package -B "$build_dir" -DOSTREL_VERSION="$version" >/dev/null
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}"
rm -rf "$build_dir/package"
(cd "$build_dir" && cpack -G DEB --config CPackConfig.cmake >/dev/null)

deb_name="ostrel-cli_${debian_version}_amd64.deb"
zip_name="ostrel-cli-${version}-linux.zip"
mkdir -p "$dist_dir"
cp "$build_dir/package/$deb_name" "$dist_dir/$deb_name"

if [ "$zip_build" = static ]; then
  cmake --preset portable -B "$build_dir/portable" -DOSTREL_VERSION="$version" \
    -DOSTREL_PORTABLE_DEPS="$portable_deps" >/dev/null
  cmake --build "$build_dir/portable" -j "${JOBS:-$(nproc)}" --target ostrel-cli
  zip_executable="$build_dir/portable/ostrel-cli"
else
  # The very executable of the package (stripped).
  extract="$build_dir/package/extract"
  rm -rf "$extract"
  dpkg-deb -x "$dist_dir/$deb_name" "$extract"
  zip_executable="$extract/usr/bin/ostrel-cli"
fi
/usr/bin/python3 scripts/release_zip.py "$dist_dir/$zip_name" "$zip_executable" ostrel-cli \
  "$SOURCE_DATE_EPOCH"

(cd "$dist_dir" && sha256sum "$deb_name" "$zip_name" > SHA256SUMS)
echo "Release $version in $dist_dir:"
(cd "$dist_dir" && ls -l "$deb_name" "$zip_name" SHA256SUMS)
