#!/usr/bin/env bash
# Runs the end-to-end suites with every program started under valgrind's memcheck. Any
# report (which goes to standard error, where the suites expect nothing) or leak fails.
#   bash scripts/valgrind-suites.sh build/gcc
set -euo pipefail
cd "$(dirname "$0")/../tests/e2e"
build=$(realpath "../../${1:-build/gcc}")
export TILVEX="$build/tile_converter/tilvex" HUESAY="$build/color_echo/HUESAY" TILVEX_IMAGE="$build/tile_image/tilvex-image"
# lax-ioctls: HUESAY asks the terminal for its session with a request valgrind has no model of.
export PROGRAM_LAUNCHER="valgrind -q --sim-hints=lax-ioctls --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
suites=(test_tilvex_cli test_tilvex_dialogue test_huesay_terminal test_tilvex_image
        test_tilvex_image_palettes test_tilvex_image_hostile test_tilvex_image_output test_tilvex_image_editors
        test_tilvex_image_rom test_tilvex_image_screens test_tilvex_image_compression)
for suite in "${suites[@]}"; do
  timeout --kill-after=30 900 python3 -m unittest "$suite" >"$logs/$suite.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for suite in "${suites[@]}"; do
  printf '%-26s %s\n' "$suite" "$(tail -1 "$logs/$suite.log")"
  [ $status -eq 0 ] || tail -30 "$logs/$suite.log"
done
[ $status -eq 0 ] || exit 1
echo "${#suites[@]} end-to-end suites, every program under memcheck"
