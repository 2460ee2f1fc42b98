#!/usr/bin/env bash
# Builds everything and runs every test: the style and lint checks; the unit and
# end-to-end suites under g++ and clang (warnings as errors), under AddressSanitizer and
# UndefinedBehaviorSanitizer, and under valgrind; the fuzzers for a bounded time; the
# Windows build's suites under Wine; and the packages.
#   FUZZ_SECONDS=60 (per fuzzer) bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

stage() { printf '\n== %s\n' "$*"; }

stage "dependencies"
WITH_WINDOWS=1 bash scripts/install-deps.sh

stage "formatting"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run -Werror "${sources[@]}"

for compiler in gcc clang; do
  stage "build and test with $compiler"
  cmake --preset "$compiler" >/dev/null
  cmake --build --preset "$compiler"
  ctest --preset "$compiler"
done

stage "AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize

stage "fuzzing"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}" build/sanitize

stage "valgrind"
bash scripts/valgrind-suites.sh build/gcc

stage "Windows build, tested under Wine"
cmake --preset windows >/dev/null
cmake --build --preset windows
bash scripts/windows-suites.sh build/windows

stage "install and packages"
bash scripts/check-packages.sh build/gcc build/windows

stage "clang-tidy"
mapfile -t product < <(git ls-files 'tile_converter/*.cpp' 'color_echo/*.cpp' | grep -v '_windows\.cpp$')
clang-tidy -p build/clang --quiet "${product[@]}"

echo
echo "all checks passed"
