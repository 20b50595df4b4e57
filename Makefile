# Entry points. Each target installs missing Debian packages first (scripts/install-deps.sh).
PYTHON ?= /usr/bin/python3
JOBS ?= $(shell nproc)
VERSION ?=
PREFIX ?= /usr/local
DESTDIR ?=
# Release build of the package tests, kept between runs so that they rebuild little.
PACKAGE_TEST_DIR ?= build-package-test

SANDBOX_ARGS ?= --app my-app

# ccache (when installed) shares its results between clones of the repository wherever they lie:
# paths are hashed relative to the clone, and the build folder's own path is left out.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

.PHONY: deps build asan tsan test unit tsan-unit format-check e2e package package-test release-check \
	install demo sandbox bench bench-smoke fuzz fuzz-smoke clean portable portability-check bench-startup

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

unit: asan
	ctest --preset asan -j $(JOBS)

tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target unit_tests

# ThreadSanitizer over the unit tests of the threaded code only (gzip writer, spinner, watcher).
tsan-unit: tsan
	ctest --preset tsan -j $(JOBS)

# Every C++ file must already be in the repository's clang-format style.
format-check:
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.hpp')

e2e: asan
	OSTREL_CLI=$(CURDIR)/build-asan/ostrel-cli $(PYTHON) -m pytest -q -n $(or $(E2E_WORKERS),4) tests/e2e

# CI: the format check, the release build, the ASan+UBSan unit tests, the threaded unit tests under
# ThreadSanitizer, the end-to-end tests, the package test and a smoke run of the benchmarks.
test: format-check build unit tsan-unit e2e package-test bench-smoke

# make package VERSION=v1.2.3: dist/ostrel-cli_1.2.3_amd64.deb, dist/ostrel-cli-v1.2.3-linux.zip and
# dist/SHA256SUMS, from a release build in build-package (ALLOW_DIRTY=1: uncommitted changes too).
# The .deb holds the dynamically linked build, the zip the static one (build-package/portable,
# its libraries from build-portable/deps).
package: deps
	@JOBS=$(JOBS) bash scripts/package.sh "$(VERSION)" build-package dist

# Packages an older and a newer test version, then checks the package, its pages and completions,
# the zip and an upgrade from one to the other (tests/e2e/test_release_package.py). Their zips
# hold the package's dynamically linked executable (ZIP_BUILD=dynamic), which keeps this quick;
# the static zip's upgrade is checked by make portability-check.
package-test: deps
	ZIP_BUILD=dynamic ALLOW_DIRTY=1 JOBS=$(JOBS) bash scripts/package.sh v1.2.2 $(PACKAGE_TEST_DIR) $(PACKAGE_TEST_DIR)/older >/dev/null
	ZIP_BUILD=dynamic ALLOW_DIRTY=1 JOBS=$(JOBS) bash scripts/package.sh v1.2.3-rc1 $(PACKAGE_TEST_DIR) $(PACKAGE_TEST_DIR)/dist >/dev/null
	OSTREL_RELEASE_BUILD=$(CURDIR)/$(PACKAGE_TEST_DIR) $(PYTHON) -m pytest -q tests/e2e/test_release_package.py

# The static executable for every x86-64 Linux, build-portable/ostrel-cli, the release zip's.
# Its libraries are built once from Debian's source packages (scripts/portable/build-deps.sh)
# and kept in build-portable/deps, keyed by version: later runs rebuild only the client.
portable: deps
	JOBS=$(JOBS) bash scripts/portable/build-deps.sh build-portable/deps
	cmake --preset portable >/dev/null
	cmake --build --preset portable -j $(JOBS)

# The static executable in an empty root, a Debian 11 and a Debian 13 root (made once with
# mmdebstrap, kept in build-portable/roots), against the sandbox over TLS (needs root).
portability-check: portable
	$(PYTHON) scripts/portable/check.py build-portable/ostrel-cli

# --help start-up of the static and the dynamic build, gh and a static C program.
bench-startup: build portable
	bash bench/startup.sh build-portable/ostrel-cli build/ostrel-cli

# Two packagings of the committed state in two fresh clones must give byte-identical files.
release-check: deps
	bash scripts/release_check.sh $(or $(VERSION),v0.1.0)

# make install PREFIX=/usr/local DESTDIR=...: the package's layout below PREFIX.
install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)" --strip

demo: build
	bash scripts/demo.sh

# The sandbox platform in the foreground (scripts/sandbox works from any folder as well):
#   make -C path/to/ostrel-cli sandbox SANDBOX_ARGS="--env-file /tmp/sbx.env --app my-app"
sandbox:
	scripts/sandbox $(SANDBOX_ARGS)

bench: build
	bash bench/run.sh

# Every benchmark script once with tiny inputs (seconds each, no figure judged), so none rots.
bench-smoke: build
	bash bench/smoke.sh

# Runs each fuzz target for FUZZ_SECONDS seconds (tests/fuzz/run.sh); the corpora are replayed
# by `make test` through the unit suite.
FUZZ_SECONDS ?= 60
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash tests/fuzz/run.sh

# CI, after make test: every fuzz target built with clang (build-fuzz/, through ccache) and run
# briefly, its seed corpus replayed and then fuzzed, FUZZ_SMOKE_SECONDS in all per target.
FUZZ_SMOKE_SECONDS ?= 10
fuzz-smoke: deps
	FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS) FUZZ_SMOKE=1 bash tests/fuzz/run.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz build-package $(PACKAGE_TEST_DIR) dist
