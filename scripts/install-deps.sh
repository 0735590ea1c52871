#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Safe to run again: apt-get skips what is already there.
#   scripts/install-deps.sh [--fuzz]    (--fuzz: clang and its libFuzzer runtime as well)
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-multimedia-dev qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools
  libgl-dev
  libltc-dev libpulse-dev pybind11-dev python3-dev python3-openpyxl
  libgtest-dev libbenchmark-dev
  pulseaudio pulseaudio-utils xvfb xauth imagemagick fonts-dejavu-core
  ffmpeg mediainfo libsndfile1-dev sndfile-tools
  qtkeychain-qt6-dev gnome-keyring dbus
  qt6-httpserver-dev qt6-websockets-dev liblo-dev
  python3-liblo python3-websockets python3-xxhash python3-pyftpdlib xxhash
  xdotool x11-xserver-utils
  chromium poppler-utils
  dpkg-dev lintian desktop-file-utils appstream man-db
)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${packages[@]}"
