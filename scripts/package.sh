#!/usr/bin/env bash
# Installs what the build needs, builds Velkor for release in build-package/ and makes the
# Debian package there (velkor_VERSION_ARCH.deb), then lists what it holds.
#   scripts/package.sh          the server and its tools, without the window (no Qt)
#   scripts/package.sh --gui    the administration window velkor too
set -euo pipefail
cd "$(dirname "$0")/.."
gui=OFF
deps=()
if [[ "${1:-}" == "--gui" ]]; then
  gui=ON
  deps=(--gui)
fi
scripts/install-deps.sh "${deps[@]}"
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKOR_TESTS=OFF -DVELKOR_BENCHMARKS=OFF \
  -DVELKOR_GUI="$gui"
cmake --build build-package
(cd build-package && cpack -G DEB)
deb=$(ls -t build-package/velkor_*.deb | head -n 1)
echo "Built $deb:"
dpkg-deb -c "$deb"
