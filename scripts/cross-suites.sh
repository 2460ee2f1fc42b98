#!/usr/bin/env bash
# Cross-builds the programs for another Linux machine and runs the end-to-end suites on
# them through qemu-user: a 64-bit ARM (aarch64) or a big-endian IBM Z (s390x). Both run
# the portable kernels, and s390x proves that tiles are read and written alike on every
# byte order.
#   bash scripts/cross-suites.sh aarch64|s390x
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:?aarch64 or s390x}

cmake --preset "$arch" >/dev/null
cmake --build --preset "$arch" >/dev/null
build=$(realpath "build/$arch")
cd tests/e2e
# tilvex-image is not cross-built: there is no libpng for the other machine here.
suites=(test_tilvex_cli test_tilvex_dialogue test_huesay_terminal)
TILVEX="$build/tile_converter/tilvex" HUESAY="$build/color_echo/HUESAY" \
  PROGRAM_LAUNCHER="qemu-$arch -L /usr/$arch-linux-gnu" \
  timeout --kill-after=30 900 python3 -m unittest "${suites[@]}"
echo "${#suites[@]} end-to-end suites on $arch (tilvex-image needs the host's libpng)"
