#!/usr/bin/env bash
# Builds everything and runs every test, one stage after another, each printing one line:
# the style and lint checks; the unit and end-to-end suites under g++ and clang (warnings
# as errors), under AddressSanitizer and UndefinedBehaviorSanitizer, under ThreadSanitizer
# (the unit tests and the tilvex suites), and under valgrind;
# the fuzzers for a bounded time; split's screens on the consoles' emulators; the Windows
# build's suites under Wine; the programs
# cross-built for 64-bit ARM and for big-endian IBM Z, their suites run through qemu-user;
# and the packages, checked by lintian. A failing stage shows the end of its log and stops
# the run; every stage's whole log is kept in build/test-logs.
#   FUZZ_SECONDS=60 (per fuzzer) bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
logs=build/test-logs
mkdir -p "$logs"

# stage NAME FUNCTION: runs FUNCTION with its output in a log; its last line is the summary.
# The function runs as a job of its own, so that a failing command inside it stops it
# (errexit holds there, as it would not in the condition of an if).
stage() {
  local name=$1 run=$2 begin=$SECONDS log="$logs/$2.log" status=0
  "$run" >"$log" 2>&1 &
  wait $! || status=$?
  if [ "$status" -eq 0 ]; then
    printf '%-34s %4ds  %s\n' "$name" $((SECONDS - begin)) "$(tail -n 1 "$log")"
  else
    printf '%-34s %4ds  FAILED\n' "$name" $((SECONDS - begin))
    tail -n 80 "$log"
    echo
    echo "FAILED stage: $name (the whole log is $log)"
    exit 1
  fi
}

ctest_summary() { grep -E '^[0-9]+% tests passed' "$1"; }

dependencies() {
  WITH_WINDOWS=1 WITH_CROSS=1 bash scripts/install-deps.sh
  echo "every package present"
}

# The first README command's build, with every test tool hidden from CMake: the programs
# need nothing but a compiler, CMake and Ninja.
programs_alone() {
  rm -rf build/programs-alone
  cmake -S . -B build/programs-alone -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON
  cmake --build build/programs-alone
  build/programs-alone/tile_converter/tilvex 4p 2l samples/font_4p.bin build/programs-alone/font_2l.bin
  echo "built without GoogleTest, Google Benchmark or Python; the sample converts"
}

formatting() {
  mapfile -t sources < <(git ls-files '*.cpp' '*.h')
  clang-format --dry-run -Werror "${sources[@]}"
  echo "${#sources[@]} files formatted"
}

build_and_test() {  # build_and_test PRESET
  cmake --preset "$1"
  cmake --build --preset "$1"
  ctest --preset "$1" | tee "$logs/ctest-$1.log"
  ctest_summary "$logs/ctest-$1.log"
}
with_gcc() { build_and_test gcc; }
with_clang() { build_and_test clang; }
with_sanitizers() { build_and_test sanitize; }
# The unit tests and the tilvex suites, whose long conversions run on threads.
with_thread_sanitizer() { build_and_test tsan; }

fuzzing() {
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}" build/sanitize
}

under_valgrind() {
  bash scripts/valgrind-suites.sh build/gcc
}

windows_under_wine() {
  cmake --preset windows
  cmake --build --preset windows
  bash scripts/windows-suites.sh build/windows
}

arm64_under_qemu() {
  bash scripts/cross-suites.sh aarch64
}

big_endian_under_qemu() {
  bash scripts/cross-suites.sh s390x
}

# split's outputs shown by small ROMs of tests/consoles on the consoles' emulators, frame
# for frame; then one changed bit of the tiles, of the map and of the palette must each show.
on_consoles() {
  local image=build/gcc/tile_image/tilvex-image
  TILVEX_IMAGE=$image /usr/bin/python3 tests/consoles/run_consoles.py
  for part in tiles map palette; do
    TILVEX_IMAGE=$image /usr/bin/python3 tests/consoles/run_consoles.py --flip-bit "$part"
  done
  echo "every console shows split's screens with 0 pixels differing; one changed bit is seen"
}

packages() {
  bash scripts/check-packages.sh build/gcc build/windows
}

lint() {
  mapfile -t product < <(git ls-files 'tile_converter/*.cpp' 'color_echo/*.cpp' 'tile_image/*.cpp' | grep -v -E '_(windows|wic)\.cpp$')
  # clang-tidy counts the warnings of system headers that it hides; only findings count.
  local status=0
  clang-tidy -p build/clang --quiet "${product[@]}" >"$logs/clang-tidy-raw.log" 2>&1 || status=$?
  grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$logs/clang-tidy-raw.log" || true
  [ "$status" -eq 0 ]
  echo "${#product[@]} files, no finding"
}

stage "dependencies" dependencies
stage "programs alone" programs_alone
stage "formatting (clang-format)" formatting
stage "unit and end-to-end, g++" with_gcc
stage "unit and end-to-end, clang" with_clang
stage "the same, ASan and UBSan" with_sanitizers
stage "unit and tilvex, TSan" with_thread_sanitizer
stage "fuzzing" fuzzing
stage "consoles' emulators" on_consoles
stage "end-to-end under valgrind" under_valgrind
stage "Windows build under Wine" windows_under_wine
stage "aarch64 build under qemu" arm64_under_qemu
stage "s390x build under qemu" big_endian_under_qemu
stage "install, packages, lintian" packages
stage "clang-tidy" lint

echo
echo "all stages passed in $((SECONDS / 60)) min $((SECONDS % 60)) s"
