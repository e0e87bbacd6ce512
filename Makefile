# Thin entry points; the work lives in scripts/.
SHELL := /bin/bash
export PATH := $(CURDIR)/tools/node/bin:$(PATH)
export NUXT_TELEMETRY_DISABLED := 1

BUILD ?= build
# The desktop tests drive the program over its test-control interface, which
# only test builds carry (korvaz_testing and the update fixtures); the shipped
# `korvaz` never has it.
TEST_CONTROL ?= OFF
test test-host test-desktop test-package: TEST_CONTROL := ON
CLIENT_SOURCES := $(shell find client -type f -not -path 'client/node_modules/*' -not -path 'client/.nuxt/*' \
                    -not -path 'client/.output/*' -not -path 'client/.data/*' -not -path 'client/tests/*' \
                    -not -name '*.test.ts' 2>/dev/null)

.PHONY: all run test bench build client host bootstrap clean package test-host test-client test-devserver test-e2e test-desktop test-package

all: build

bootstrap:
	@scripts/bootstrap

# The built client tree, packed for embedding.
$(BUILD)/frontend-dist.tar: $(CLIENT_SOURCES) | bootstrap
	cd client && npm run --silent generate
	scripts/embed-client client/.output/public $@

client: $(BUILD)/frontend-dist.tar

host: client
	@if [ ! -f $(BUILD)/build.ninja ] || ! grep -qx 'KORVAZ_TEST_CONTROL:BOOL=$(TEST_CONTROL)' $(BUILD)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD) -G Ninja -DKORVAZ_TEST_CONTROL=$(TEST_CONTROL); fi
	ninja -C $(BUILD)

build: host

run: build
	@BUILD=$(BUILD) scripts/run

test: build
	@BUILD=$(BUILD) scripts/test

# One layer of `make test` each, with only what that layer needs built.
test-host test-desktop test-package: build
test-client test-e2e: client
test-devserver: bootstrap
test-host test-client test-devserver test-e2e test-desktop test-package:
	@BUILD=$(BUILD) scripts/test $(@:test-%=%)

# The workspace half of the benchmark signs in through test control.
bench: TEST_CONTROL := ON
bench: build
	@BUILD=$(BUILD) scripts/bench

# The .deb and the portable .tar.gz, from an optimised build, into out/package/.
package: client
	@scripts/package

clean:
	rm -rf $(BUILD) build-release out client/.output client/.nuxt
