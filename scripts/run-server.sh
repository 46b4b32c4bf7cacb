#!/usr/bin/env bash
# Installs what the build needs, builds Velkor and starts the server on its defaults, with its
# program directory in run/ inside the checkout (created on first run).
#   scripts/run-server.sh          the headless daemon velkord (stop it with Ctrl-C)
#   scripts/run-server.sh --gui    the administration window velkor (Qt 6, Japanese fonts);
#                                  without a display it runs under Xvfb
# Further arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
gui=0
if [[ "${1:-}" == "--gui" ]]; then
  gui=1
  shift
fi
mkdir -p run
if ((gui)); then
  scripts/install-deps.sh --gui
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKOR_TESTS=OFF -DVELKOR_GUI=ON
  cmake --build build --target velkor
  if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1280x900x24" build/velkor -dir run "$@"
  fi
  exec build/velkor -dir run "$@"
fi
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKOR_TESTS=OFF
cmake --build build --target velkord
exec build/velkord -dir run "$@"
