#!/usr/bin/env bash
# Builds the static libraries of the portable executable from Debian's source packages:
#   scripts/portable/build-deps.sh [--release] [DEPS_DIR]   (default build-portable/deps)
#
# Each library is built from the source package of the version this machine's normal build
# uses (the installed -dev package, or the runtime library for nghttp2), fetched with
# `apt-get source` through a private apt folder whose deb-src entries are derived from the
# machine's own Debian entries. apt checks the .dsc against the signed Sources index and
# dpkg-source checks every file against the .dsc. When no archive serves that version, another
# of the same upstream version is built (see build_library): an older one with a warning, and
# for a release (--release, scripts/package.sh) not at all unless ALLOW_OLDER_SOURCES=1: it
# would lack the fixes (security ones too) of the revision the machine has.
# Only what the client uses is configured in:
#   nghttp2  library only (HTTP/2 for curl)
#   curl     HTTP and HTTPS through OpenSSL; no LDAP, RTMP, SSH, GSSAPI, PSL, IDN, brotli, zstd
#            and none of the other protocols; names looked up on a thread of their own (the
#            threaded resolver, as Debian's build), so that time limits hold during a lookup.
#            OpenSSL is initialised without reading any configuration file (openssl.cnf,
#            OPENSSL_CONF): the host's is written for its own OpenSSL build and may name modules
#            that this one must not load.
#   libgit2  local repositories only: no network transports, no SSH; regex from pcre2 and the
#            HTTP parser from Debian's static archives
#   libzip   deflate only (no bzip2, xz, zstd or encryption)
# zlib, OpenSSL, pcre2 and http-parser come from Debian's static archives (libz.a, libssl.a, ...).
#
# Results are kept in DEPS_DIR/<package>-<version>/ with a stamp of the recipe that built them,
# so a second run with the same versions and recipes does nothing and needs no network.
# DEPS_DIR/portable-deps.cmake tells CMake where they are (the `portable` preset reads it).
set -euo pipefail
shopt -s inherit_errexit

root="$(cd "$(dirname "$0")/../.." && pwd)"
release=""
if [ "${1:-}" = --release ]; then
  release=1
  shift
fi
deps="$(realpath -m "${1:-$root/build-portable/deps}")"
jobs="${JOBS:-$(nproc)}"
mkdir -p "$deps"
exec 9>"$deps/.lock"
flock 9

multiarch="$(gcc -print-multiarch)"
system_lib="/usr/lib/$multiarch"
# Same hardening as the package preset; the prefix map keeps build folders out of the objects.
hardening="-O2 -fstack-protector-strong -fstack-clash-protection -fcf-protection"
fortify="-D_FORTIFY_SOURCE=2"

log() { echo "portable deps: $*" >&2; }

# Version of the source package that built the installed binary package $1.
installed_version() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || {
    log "the package $1 is not installed (bash scripts/install-deps.sh installs it)"
    exit 1
  }
}

# Version of the source package of the version of $1 that apt would install now (a machine
# whose packages are older than its archive finds only that one there); empty when none.
candidate_version() {
  local candidate
  candidate="$(apt-cache policy "$1" | awk '$1 == "Candidate:" {print $2}')"
  if [ -n "$candidate" ] && [ "$candidate" != "(none)" ]; then
    apt-cache show "$1=$candidate" 2>/dev/null | awk -v v="$candidate" '
      $1 == "Source:" {src = ($3 ~ /^\(/) ? substr($3, 2, length($3) - 2) : v}
      /^$/ {exit} END {print (src != "" ? src : v)}'
  fi
}

# --- the private apt folder ------------------------------------------------------------------

apt_dir="$deps/apt"
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Etc::Preferences=/dev/null" -o "Dir::Etc::PreferencesParts=$apt_dir/preferences.d"
  -o "Debug::NoLocking=1" -o "APT::Sandbox::User=$(id -un)" -o "Acquire::Languages=none"
)
apt_ready=""

# deb-src twins of the machine's enabled Debian entries (the official archive and its security
# archive), read from apt itself so that both sources formats and every file count.
write_sources_list() {
  apt-get indextargets --format '$(TARGET_OF) $(ORIGIN) $(REPO_URI) $(RELEASE) $(COMPONENT)' \
    'Identifier: Packages' | awk '$1 == "deb" && $2 == "Debian" {print $3, $4, $5}' | sort -u |
    while read -r uri release component; do
      echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $release $component"
    done
}

prepare_apt() {
  [ -n "$apt_ready" ] && return
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/preferences.d" "$apt_dir/lists/partial" \
    "$apt_dir/cache/archives/partial"
  write_sources_list > "$apt_dir/sources.list"
  if [ ! -s "$apt_dir/sources.list" ]; then
    log "no Debian archive among this machine's apt sources: cannot fetch source packages"
    exit 1
  fi
  log "fetching the Sources indices of: $(tr '\n' ';' < "$apt_dir/sources.list")"
  apt-get "${apt_opts[@]}" -qq update
  apt_ready=1
}

# Versions of source package $1 in the Sources indices that share the upstream version of $2,
# newest first.
same_upstream_versions() {
  local upstream="${2%-*}" v sorted=() i
  prepare_apt
  while read -r v; do
    [ "${v%-*}" = "$upstream" ] || continue
    i=${#sorted[@]}
    while [ "$i" -gt 0 ] && dpkg --compare-versions "$v" gt "${sorted[$((i - 1))]}"; do
      sorted[i]="${sorted[$((i - 1))]}"
      i=$((i - 1))
    done
    sorted[i]="$v"
  done < <(apt-cache "${apt_opts[@]}" showsrc --only-source "$1" 2>/dev/null |
           awk '$1 == "Version:" {print $2}' | sort -u)
  printf '%s\n' "${sorted[@]}"
}

# Unpacks source package $1 at version $2 into the fresh folder $3, from the first archive that
# serves its files (an archive may list a version whose files its mirror does not carry).
# Status 1 when none does.
fetch_source() {
  local package="$1" version="$2" into="$3" line
  prepare_apt
  while read -r line; do
    printf '%s\n' "$line" > "$apt_dir/one-archive.list"
    rm -rf "$into"
    mkdir -p "$into"
    if (cd "$into" && apt-get "${apt_opts[@]}" -o "Dir::Etc::SourceList=$apt_dir/one-archive.list" \
          -qq source --only-source "$package=$version" >"$into.log" 2>&1); then
      log "fetched $package $version: $(awk '{print $(NF - 2), $(NF - 1)}' <<<"$line")"
      return 0
    fi
  done < "$apt_dir/sources.list"
  return 1
}

# --- recipes ---------------------------------------------------------------------------------
# Each recipe gets the source tree ($1) and the install prefix ($2). A change of a recipe's text
# rebuilds that library.

cmake_static() {
  local src="$1" prefix="$2"
  shift 2
  cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DCMAKE_C_FLAGS="$hardening $fortify -ffile-prefix-map=$src=." -DCMAKE_C_FLAGS_RELEASE="-DNDEBUG" \
    "$@" >/dev/null
  cmake --build "$src/_build" -j "$jobs" >/dev/null
  cmake --install "$src/_build" >/dev/null
}

recipe_nghttp2() {
  cmake_static "$1" "$2" -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF \
    -DENABLE_DOC=OFF -DWITH_LIBXML2=OFF -DWITH_JEMALLOC=OFF
}

recipe_curl() {
  local src="$1" prefix="$2"
  (
    cd "$src"
    # Debian's patches touch configure.ac and Makefile.am; the generated files of the release
    # tarball serve all the same, so make must not try to regenerate them.
    find . -name configure -o -name 'Makefile.in' -o -name aclocal.m4 -o -name 'curl_config.h.in' |
      xargs touch
    CPPFLAGS="$fortify" CFLAGS="$hardening -fPIE -ffile-prefix-map=$src=." \
      ./configure --prefix="$prefix" --disable-shared --enable-static --disable-dependency-tracking \
      --with-openssl --with-nghttp2="$nghttp2_prefix" --with-zlib \
      --enable-threaded-resolver --disable-ares \
      --with-ca-bundle=/etc/ssl/certs/ca-certificates.crt --with-ca-path=/etc/ssl/certs \
      --without-libpsl --without-libidn2 --without-librtmp --without-libssh2 --without-libssh \
      --without-wolfssh --without-gssapi --without-brotli --without-zstd --without-libgsasl \
      --without-hyper --without-ngtcp2 --without-nghttp3 --without-quiche --without-msh3 \
      --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet --disable-tftp \
      --disable-pop3 --disable-imap --disable-smb --disable-smtp --disable-gopher --disable-mqtt \
      --disable-ftp --disable-file --disable-manual --disable-ntlm-wb --disable-unix-sockets \
      --disable-openssl-auto-load-config >/dev/null
    make -j "$jobs" -C lib >/dev/null
    make -C lib install >/dev/null
    make -C include install >/dev/null
  )
}

recipe_libgit2() {
  cmake_static "$1" "$2" -DUSE_HTTPS=OFF -DUSE_SSH=OFF -DUSE_GSSAPI=OFF -DUSE_NTLMCLIENT=OFF \
    -DREGEX_BACKEND=pcre2 -DUSE_HTTP_PARSER=system -DUSE_BUNDLED_ZLIB=OFF -DBUILD_TESTS=OFF \
    -DBUILD_CLI=OFF -DBUILD_EXAMPLES=OFF -DBUILD_FUZZERS=OFF
}

recipe_libzip() {
  cmake_static "$1" "$2" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOC=OFF
}

recipe_stamp() {
  # curl's stamp includes nghttp2's prefix, hence its version.
  (declare -f "recipe_$1" cmake_static; echo "$hardening $fortify $2 ${nghttp2_prefix:-}") | sha256sum |
    cut -c1-16
}

# Whether source package $1 may be built at version $2 for the installed version $3: an older
# one is refused for a release unless ALLOW_OLDER_SOURCES=1, and warned about otherwise.
accept_choice() {
  local package="$1" chosen="$2" installed="$3"
  if dpkg --compare-versions "$chosen" lt "$installed"; then
    if [ -n "$release" ] && [ "${ALLOW_OLDER_SOURCES:-}" != 1 ]; then
      log "no archive of this machine serves $package $installed, the installed version, only" \
          "the older $chosen, which lacks the changes between them: a release does not build" \
          "it (ALLOW_OLDER_SOURCES=1 builds it all the same)"
      exit 1
    fi
    log "WARNING: no archive of this machine serves $package $installed, the installed" \
        "version; built $chosen instead, which lacks the changes between them."
  elif [ "$chosen" != "$installed" ]; then
    log "$package: built $chosen, newer than the installed $installed"
  fi
}

# Builds library $1 from source package $2 at the version of the installed binary package $3,
# unless that build is cached; sets ${1}_prefix. When no archive serves that version, the first
# served of: the version apt would install now, the newest of the same upstream version, judged
# by accept_choice before anything is built. The choice is kept in $1.choice: later runs need no
# network.
build_library() {
  local name="$1" package="$2" installed version chosen="" recorded=""
  installed="$(installed_version "$3")"
  [ -f "$deps/$name.choice" ] && read -r recorded chosen < "$deps/$name.choice"
  [ "$recorded" = "$installed" ] || chosen="$installed"
  if [ "$(cat "$deps/$name-$chosen/stamp" 2>/dev/null)" != "$(recipe_stamp "$name" "$chosen")" ]
  then
    prepare_apt
    local -a versions
    mapfile -t versions < <( (echo "$installed"; candidate_version "$3"
                              same_upstream_versions "$package" "$installed") | awk 'NF && !seen[$0]++')
    chosen=""
    for version in "${versions[@]}"; do
      if fetch_source "$package" "$version" "$deps/$name-$version/source"; then
        chosen="$version"
        break
      fi
      rm -rf "${deps:?}/$name-$version"
    done
    if [ -z "$chosen" ]; then
      log "no Debian archive serves the source package $package (tried: ${versions[*]})"
      exit 1
    fi
    accept_choice "$package" "$chosen" "$installed"
    log "building $name $chosen"
    local src
    src="$(find "$deps/$name-$chosen/source" -mindepth 1 -maxdepth 1 -type d | head -n1)"
    "recipe_$name" "$src" "$deps/$name-$chosen/install"
    recipe_stamp "$name" "$chosen" > "$deps/$name-$chosen/stamp"
    echo "$installed $chosen" > "$deps/$name.choice"
  else
    accept_choice "$package" "$chosen" "$installed"
  fi
  printf -v "${name}_prefix" '%s' "$deps/$name-$chosen/install"
}

for archive in libz.a libssl.a libcrypto.a libpcre2-8.a libhttp_parser.a; do
  if [ ! -f "$system_lib/$archive" ]; then
    log "$system_lib/$archive is missing (bash scripts/install-deps.sh installs it)"
    exit 1
  fi
done

build_library nghttp2 nghttp2 libnghttp2-14
build_library curl curl libcurl4-openssl-dev
build_library libgit2 libgit2 libgit2-dev
build_library libzip libzip libzip-dev

cat > "$deps/portable-deps.cmake.tmp" <<EOF
# Written by scripts/portable/build-deps.sh: the static libraries of the portable executable.
set(OSTREL_PORTABLE_CURL_PREFIX "$curl_prefix")
set(OSTREL_PORTABLE_NGHTTP2_PREFIX "$nghttp2_prefix")
set(OSTREL_PORTABLE_LIBGIT2_PREFIX "$libgit2_prefix")
set(OSTREL_PORTABLE_LIBZIP_PREFIX "$libzip_prefix")
set(OSTREL_PORTABLE_SYSTEM_LIB "$system_lib")
EOF
if ! cmp -s "$deps/portable-deps.cmake.tmp" "$deps/portable-deps.cmake"; then
  mv "$deps/portable-deps.cmake.tmp" "$deps/portable-deps.cmake"
else
  rm "$deps/portable-deps.cmake.tmp"
fi
