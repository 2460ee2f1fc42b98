#!/usr/bin/env bash
# Runs every fuzzer for a bounded time from its seed corpus and its regression cases.
#   bash scripts/fuzz.sh [seconds-per-target] [build-folder]
# A crash or a failed property stops the run; the input that found it is kept in
# build/fuzz-artifacts, to be added to fuzz/regressions/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=$(realpath "${2:-build/sanitize}")
artifacts=$(realpath -m build/fuzz-artifacts)
mkdir -p "$artifacts"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work

targets=(codecs command_line dialogue huesay compression pictures maps palettes descriptions)
for target in "${targets[@]}"; do
  mkdir -p "$work/corpus-$target"
  # Absolute paths: the fuzzers of the converter work in a folder of their own.
  inputs=("$work/corpus-$target" "$PWD/fuzz/corpus/$target")
  [ -d "fuzz/regressions/$target" ] && inputs+=("$PWD/fuzz/regressions/$target")
  printf '%-14s' "$target"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$artifacts/$target-" -print_final_stats=1 "${inputs[@]}" >"$work/$target.log" 2>&1; then
    echo "FAILED"
    tail -40 "$work/$target.log"
    exit 1
  fi
  grep -E '^stat::number_of_executed_units' "$work/$target.log" | awk '{printf "%s runs, ", $2}'
  grep -E 'cov: [0-9]+' -o "$work/$target.log" | tail -1
done
names=$(printf '%s, ' "${targets[@]}")
echo "${#targets[@]} fuzzers (${names%, }), $seconds s each, no finding"
