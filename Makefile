# The commands of the README: `make run`, `make test` and `make install-cli`.
JOBS ?= $(shell nproc)

.PHONY: run test deps build-release build-ci build-ci-release install-cli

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

# The release build people run, with only the tests marked RELEASE and the
# executables they drive.
build-ci-release: deps
	cmake --preset ci-release
	cmake --build --preset ci-release -j $(JOBS)

# The sanitized suite, then the release tests; both run to the end, and any
# failure fails the command.
test: build-ci build-ci-release
	@status=0; \
	ctest --preset ci -j $(JOBS) || status=1; \
	ctest --preset ci-release -j $(JOBS) || status=1; \
	exit $$status

# The command-line tool on the user's PATH, as the settings dialog says.
install-cli: build-release
	mkdir -p "$(HOME)/.local/bin"
	ln -sfn "$(CURDIR)/build/release/host/pelmora-cli" "$(HOME)/.local/bin/pelmora"
	@echo "Linked $(HOME)/.local/bin/pelmora"
