# Entry points. Each target installs missing Debian packages first (scripts/install-deps.sh).
PYTHON ?= /usr/bin/python3
JOBS ?= $(shell nproc)

SANDBOX_ARGS ?= --app my-app

.PHONY: deps build asan test unit e2e demo sandbox bench clean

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

e2e: asan
	OSTREL_CLI=$(CURDIR)/build-asan/ostrel-cli $(PYTHON) -m pytest -q tests/e2e

test: unit e2e

demo: build
	bash scripts/demo.sh

# The sandbox platform in the foreground (scripts/sandbox works from any folder as well):
#   make -C path/to/ostrel-cli sandbox SANDBOX_ARGS="--env-file /tmp/sbx.env --app my-app"
sandbox:
	scripts/sandbox $(SANDBOX_ARGS)

bench: build
	bash bench/run.sh

clean:
	rm -rf build build-asan
