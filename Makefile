# Thin entry points; the work lives in scripts/.
SHELL := /bin/bash
export PATH := $(CURDIR)/tools/node/bin:$(PATH)
export NUXT_TELEMETRY_DISABLED := 1

BUILD ?= build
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
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja
	ninja -C $(BUILD)

build: host

run: build
	@scripts/run

test: build
	@scripts/test

# One layer of `make test` each, with only what that layer needs built.
test-host test-desktop test-package: build
test-client test-e2e: client
test-devserver: bootstrap
test-host test-client test-devserver test-e2e test-desktop test-package:
	@scripts/test $(@:test-%=%)

bench: build
	@scripts/bench

# The .deb and the portable .tar.gz, from an optimised build, into out/package/.
package: client
	@scripts/package

clean:
	rm -rf $(BUILD) build-release out client/.output client/.nuxt
