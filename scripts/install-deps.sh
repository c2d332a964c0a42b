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

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
