#!/bin/sh
# Runs a command on an X display of its own: a fresh Xvfb that ends with the
# command. Every test that needs a display gets one, so tests running side
# by side never share a clipboard, a key grab, the focus or the pointer.
# Xvfb picks a free display number itself (-displayfd), so servers started
# at the same moment never collide. Without Xvfb the command runs without a
# display (x11 tests then skip themselves).
set -u
if [ "$#" -lt 1 ]; then
    echo "usage: run_with_display.sh <command> [arguments...]" >&2
    exit 2
fi
unset WAYLAND_DISPLAY
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "run_with_display.sh: Xvfb (package xvfb) is not installed; running without a display" >&2
    unset DISPLAY
    exec "$@"
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-display-XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >"$dir/log" 2>&1 &
server=$!
stop() {
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$dir"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
# The server writes its display number once it accepts connections.
tries=0
while ! grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null; do
    if ! kill -0 "$server" 2>/dev/null; then
        echo "run_with_display.sh: Xvfb did not start:" >&2
        cat "$dir/log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then
        echo "run_with_display.sh: Xvfb gave no display within 30 s" >&2
        exit 1
    fi
    sleep 0.05
done
DISPLAY=":$(cat "$dir/display")"
export DISPLAY
"$@"
