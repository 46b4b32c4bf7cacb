#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that building and testing Velkor need,
# skipping those already present. Pass --gui to include the window's packages: Qt 6 Widgets
# and Multimedia, a font with Japanese glyphs, and Xvfb to run the window without a desktop.
set -euo pipefail

# The CP932 conversion of client text (core/cp932) uses glibc's iconv module CP932, which
# Debian ships in libc6 itself: nothing to install for it.
packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libssl-dev
  nlohmann-json3-dev libutf8proc-dev
  # The fuzz targets: built with clang, linked with its fuzzer and sanitizer runtimes.
  clang libclang-rt-dev
  # The Debian package: dpkg-shlibdeps finds its library dependencies, file the binaries in it.
  dpkg-dev file
  # The install test: the manual page is formatted, the unit file verified.
  groff-base systemd
  # The links across real networks (run as root): namespaces, a bridge, a cut, a slow wire.
  iproute2 procps nftables vde2)
if [[ "${1:-}" == "--gui" ]]; then
  packages+=(qt6-base-dev qt6-multimedia-dev libgl-dev fonts-noto-cjk xvfb xauth)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
