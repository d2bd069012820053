#!/usr/bin/env bash
# Installs every Debian package lumvel needs to build, run and test.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang llvm libclang-rt-14-dev
  libsqlite3-dev sqlite3 zlib1g-dev libminizip-dev libtinyxml-dev libjsoncpp-dev
  libboost-regex-dev libboost-dev
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
  libjpeg-dev libfreetype-dev libharfbuzz-dev
  libcurl4-openssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libkeybinder-3.0-dev libnotify-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth zip unzip libarchive-tools curl python3 dbus dbus-x11 imagemagick
  fonts-wqy-microhei libxtst-dev
  # Outside tools that check our output or made the committed fixtures.
  epubcheck pandoc python3-ebooklib python3-reportlab qpdf poppler-utils
  openssl  # a self-signed certificate for the browser's TLS test
  desktop-file-utils appstream  # validate the desktop entry and the metainfo
  x11-utils  # xprop, xwininfo and xmessage: the end-to-end runs read the windows
  python3-dogtail python3-pyatspi at-spi2-core  # they drive the program through AT-SPI
)
# Node.js and npm fetch the page scripts; take the system's own when present.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
