#!/bin/sh
# Runs a test executable as an ordinary user. CI runs as root, whose
# capabilities pass uid, file-mode and ptrace checks an ordinary user fails,
# so the tests of sockets, peers and file modes run a second time this way.
# As a non-root user the executable simply runs; as root it runs under
# setpriv with a uid of its own (PELMORA_TEST_UID, else nobody), no
# supplementary groups and no capabilities, in a home, temporary and runtime
# directory that uid owns. Exit code 77 (skipped) only when setpriv is missing.
set -u
if [ "$#" -lt 1 ]; then
    echo "usage: run_unprivileged.sh <test executable> [arguments...]" >&2
    exit 2
fi
if [ "$(id -u)" != 0 ]; then
    exec "$@"
fi
if ! command -v setpriv >/dev/null 2>&1; then
    echo "run_unprivileged.sh: setpriv (util-linux) is not installed; the unprivileged run is skipped" >&2
    exit 77
fi
uid=${PELMORA_TEST_UID:-65534}
if [ "$uid" = 0 ]; then
    echo "run_unprivileged.sh: PELMORA_TEST_UID must name a uid other than root" >&2
    exit 2
fi
home=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-unprivileged-XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -m 0700 "$home/run" "$home/tmp"
chown -R "$uid:$uid" "$home"
chmod 0700 "$home"
drop() {
    setpriv --reuid="$uid" --regid="$uid" --clear-groups --inh-caps=-all --bounding-set=-all \
        env HOME="$home" TMPDIR="$home/tmp" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/.config" \
        XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" "$@"
}
if ! drop test -x "$1"; then
    echo "run_unprivileged.sh: uid $uid cannot run $1 (make the build directory readable by that uid)" >&2
    exit 1
fi
drop "$@"
