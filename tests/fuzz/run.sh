#!/usr/bin/env bash
# Builds the reader harnesses as libFuzzer programs with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for the given seconds (default 60).
# Usage: tests/fuzz/run.sh [SECONDS] [HARNESS...]
# Inputs that fail are written to build-fuzz/fuzz/found/<harness>/; copy them to
# tests/fuzz/regressions/<harness>/ once mended, so that the normal test run replays them.
# A harness with a dictionary (tests/fuzz/dictionaries/<harness>.dict) is given its words.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
shift || true
build=${ZIZ_FUZZ_BUILD:-build-fuzz}
if [ $# -gt 0 ]; then
  harnesses=("$@")
else
  harnesses=()
  for f in tests/fuzz/harnesses/*.cpp; do harnesses+=("$(basename "$f" .cpp)"); done
fi

./setup.sh --fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZIZ_SANITIZE=ON -DZIZ_FUZZ=ON -DZIZ_TESTS=OFF >/dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
failed=()
for h in "${harnesses[@]}"; do
  work="$build/fuzz/corpus/$h"
  found="$build/fuzz/found/$h"
  mkdir -p "$work" "$found" "tests/fuzz/regressions/$h"
  echo "== fuzz_$h for ${seconds}s"
  words=()
  if [ -f "tests/fuzz/dictionaries/$h.dict" ]; then words=(-dict="tests/fuzz/dictionaries/$h.dict"); fi
  # New inputs go to the first folder (in the build folder); the seeds and regressions are read.
  if ! "$build/fuzz/fuzz_$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      ${words[@]+"${words[@]}"} -artifact_prefix="$found/" "$work" "tests/fuzz/corpus/$h" "tests/fuzz/regressions/$h" \
      >"$build/fuzz/$h.log" 2>&1; then
    failed+=("$h")
    echo "   failed: see $build/fuzz/$h.log and $found/"
  fi
  grep -E "stat::number_of_executed_units|stat::new_units_added" "$build/fuzz/$h.log" | sed 's/^/   /' || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found inputs in: ${failed[*]}"
  exit 1
fi
echo "fuzzing found nothing"
