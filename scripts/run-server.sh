#!/usr/bin/env bash
# Installs what the build needs, builds Velkor and starts the headless server on its
# defaults, with its program directory in run/ inside the checkout (created on first run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKOR_TESTS=OFF
cmake --build build --target velkord
mkdir -p run
exec build/velkord -dir run "$@"
