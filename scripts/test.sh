#!/usr/bin/env bash
# Installs what the build needs, builds Velkor (the window included) with the sanitizers and
# runs every test; the window's tests run on Qt's offscreen platform, without a display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --gui
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELKOR_SANITIZE=ON -DVELKOR_GUI=ON
cmake --build build-test
cd build-test
ctest --output-on-failure -j "$(nproc)"
