#!/usr/bin/env bash
# Builds the programs alone (no test tools needed) and converts the sample tile file,
# 4 bpp planar, to 2 bpp linear.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh programs
cmake --preset release >/dev/null
cmake --build --preset release
./build/release/tile_converter/tilvex 4p 2l samples/font_4p.bin build/release/font_2l.bin
echo "converted samples/font_4p.bin ($(stat -c %s samples/font_4p.bin) bytes) to" \
     "build/release/font_2l.bin ($(stat -c %s build/release/font_2l.bin) bytes)"
