#!/usr/bin/env bash
# Installs what the build needs, builds Velkor (the window included) with the sanitizers and
# runs every test; the window's tests run on Qt's offscreen platform, without a display.
# Then builds the Debian package (scripts/package.sh), so that packaging is checked as well.
# The fuzz targets are built with clang in a tree of their own and run briefly
# (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --gui
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELKOR_SANITIZE=ON -DVELKOR_GUI=ON
cmake --build build-test
scripts/fuzz.sh
(cd build-test && ctest --output-on-failure -j "$(nproc)")
scripts/package.sh
