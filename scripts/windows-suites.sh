#!/usr/bin/env bash
# Runs the end-to-end suites against the Windows build under Wine, in a throwaway prefix;
# a suite that hangs is stopped after 15 minutes.
#   bash scripts/windows-suites.sh build/windows
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/windows}")

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d)
export WINEPREFIX
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# A persistent server, and a first start whose helper services keep no pipe of the suites
# open: they are started here with their output going nowhere.
setsid wineserver -p -f </dev/null >/dev/null 2>&1 &
wine cmd /c exit </dev/null >/dev/null 2>&1

cd tests/e2e
suites=(test_tilvex_cli test_tilvex_pipeline test_tilvex_output_space test_tilvex_dialogue test_huesay_terminal test_tilvex_image
        test_tilvex_image_palettes test_tilvex_image_hostile test_tilvex_image_output test_tilvex_image_editors
        test_tilvex_image_rom test_tilvex_image_screens test_tilvex_image_compression)
TILVEX="$build/tile_converter/tilvex.exe" HUESAY="$build/color_echo/HUESAY.exe" \
  TILVEX_IMAGE="$build/tile_image/tilvex-image.exe" PROGRAM_LAUNCHER=wine \
  timeout --kill-after=30 900 python3 -m unittest "${suites[@]}"
echo "${#suites[@]} end-to-end suites on the Windows build"
