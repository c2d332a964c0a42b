#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the fonts need.
# Idempotent: asks apt only for what is missing, and refreshes the index only then.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache git
  clang libclang-rt-14-dev lld
  # Qt and coroutines
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-image-formats-plugins
  # Qt's own texts (file dialogs, context menus) in Chinese
  qt6-translations-l10n
  libqt6svg6 qcoro-qt6-dev libgl-dev libxkbcommon-dev
  # X11 pieces the host uses (idle time, shortcuts)
  libx11-dev libxss-dev
  # vault core
  libargon2-dev libcpp-httplib-dev libgcrypt20-dev libpugixml-dev libsodium-dev libsqlite3-dev libssl-dev libzip-dev
  libzxcvbn-dev nlohmann-json3-dev zlib1g-dev
  libcurl4-openssl-dev
  # other platform pieces
  libqrencode-dev libzxing-dev libmd4c-dev
  # data compiled into the build
  rime-data-pinyin-simp unicode-data diceware libbz2-dev
  # fonts
  fonts-inter fonts-jetbrains-mono fonts-noto-cjk fonts-noto-cjk-extra fonts-material-design-icons-iconfont
  fontconfig
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth xclip xdotool xprintidle oathtool openssl sqlite3 dbus-daemon desktop-file-utils
  # the end-to-end tests read the window through its accessibility tree
  at-spi2-core python3-pyatspi
  keepassxc python3-pykeepass apache2-bin nghttp2-server
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The outlined Material Icons font: Debian's icon font holds only the filled
# set. Fetched from the npm registry at a pinned version into a cache outside
# the source tree (the build copies it from there; keep the path in step with
# design_system/CMakeLists.txt) and checked against the registry's integrity
# hash. Without it the application draws the filled set.
icons_package="@material-design-icons/font"
icons_version="0.14.15"
icons_integrity="sha512-h4YFZnYxNuciEKR0jAOekaQmIg2UGUSxbnoyzo4OdE42gy9QB3UnrjLcASiDy9ra8fqrcHy+NqxTHx7F86BH0A=="
icons_cache="${PELMORA_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pelmora-deps}"
icons_dir="$icons_cache/material-design-icons-font-$icons_version"
if [ ! -s "$icons_dir/material-icons-outlined.woff2" ]; then
  if ! command -v npm >/dev/null 2>&1; then
    echo "install-deps: npm not found: icons fall back to the filled set" >&2
  else
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    echo "install-deps: fetching $icons_package@$icons_version"
    if ! (cd "$work" && npm pack --silent "$icons_package@$icons_version" >/dev/null); then
      echo "install-deps: could not fetch $icons_package@$icons_version: icons fall back to the filled set" >&2
    else
      tarball="$work/material-design-icons-font-$icons_version.tgz"
      actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
      if [ "$actual" != "$icons_integrity" ]; then
        echo "install-deps: $icons_package@$icons_version does not match its recorded hash ($actual)" >&2
        exit 1
      fi
      tar -xzf "$tarball" -C "$work" package/material-icons-outlined.woff2 package/LICENSE
      mkdir -p "$icons_dir"
      cp "$work/package/LICENSE" "$icons_dir/LICENSE"
      # Copied under a temporary name, then renamed: a half-written font is never taken.
      cp "$work/package/material-icons-outlined.woff2" "$icons_dir/.outlined.tmp"
      mv "$icons_dir/.outlined.tmp" "$icons_dir/material-icons-outlined.woff2"
    fi
  fi
fi
