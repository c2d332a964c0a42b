#!/usr/bin/env bash
# Renders every registered screen state to OUT/<screen>-<state>-<light|dark>-<en|zh>.png.
#   scripts/screens.sh OUT [--only <screen>]      (JOBS=n limits the build's parallelism)
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: scripts/screens.sh OUT [--only <screen>]" >&2
  exit 2
fi
out="$1"
shift

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "${JOBS:-$(nproc)}" --target pelmora_screens

mkdir -p "$out"
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" ./build/release/pelmora/screens/pelmora_screens "$out" "$@"
echo "$(find "$out" -maxdepth 1 -name '*.png' | wc -l) PNG files in $out"
