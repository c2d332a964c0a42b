# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"

.PHONY: run test deps build-release build-ci

deps:
	@scripts/install-deps.sh

build-release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: build-release
	./build/release/host/pelmora

build-ci: deps
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS)

test: build-ci
	$(XVFB) ctest --preset ci -j $(JOBS)
