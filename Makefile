# The commands of the README: `make run`, `make test` and `make install-cli`.
JOBS ?= $(shell nproc)
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"

.PHONY: run test deps build-release build-ci install-cli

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

# The command-line tool on the user's PATH, as the settings dialog says.
install-cli: build-release
	mkdir -p "$(HOME)/.local/bin"
	ln -sfn "$(CURDIR)/build/release/host/pelmora-cli" "$(HOME)/.local/bin/pelmora"
	@echo "Linked $(HOME)/.local/bin/pelmora"
