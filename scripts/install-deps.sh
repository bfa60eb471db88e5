#!/usr/bin/env bash
# Installs every Debian package the project builds, runs and tests with.
# Idempotent; prints nothing when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
  qt6-httpserver-dev qt6-websockets-dev
  libqt6opengl6-dev libgl-dev libxkbcommon-dev
  qcoro-qt6-dev
  libssl-dev openssl
  libgrpc++-dev libgrpc-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler
  libqrencode-dev
  fonts-material-design-icons-iconfont fonts-noto-cjk qt6-translations-l10n
  wireguard-tools wireguard-go
  googletest libgtest-dev libgmock-dev
  clang libclang-rt-14-dev lld
  xvfb xauth iproute2 iputils-ping nftables
  dbus avahi-daemon avahi-utils libnss3-tools
  dbus-bin at-spi2-core python3-pyatspi orca
  file dpkg-dev desktop-file-utils appstream lintian
  systemd
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
