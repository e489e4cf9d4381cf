#!/usr/bin/env bash
# Sets up, builds and runs every test twice: a normal build and one with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh --arm64
JOBS=$(nproc)

# Window tests need an X display; start a private one when none is there.
XVFB_PID=""
cleanup() { if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 91 120); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
      XVFB_PID=$!
      export DISPLAY=":$n"
      sleep 1
      break
    fi
  done
fi
export ZIZ_TEST_DISPLAY="${DISPLAY:-}"

status=0
# run_build DIR GENERATOR CMAKE-ARGS...: a build folder made with another generator is made anew.
run_build() {
  local dir=$1; shift
  local generator=$1; shift
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx "CMAKE_GENERATOR:INTERNAL=$generator" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  cmake -S . -B "$dir" -G "$generator" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  echo "== tests in $dir"
  if ! (cd "$dir" && ctest -j "$JOBS" --output-on-failure --timeout 1200); then
    status=1
  fi
}

# The two builds use the two generators, so that both keep working: Ninja here, Make (CMake's
# default) for the sanitizer build.
run_build build Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_build build-asan "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug -DZIZ_SANITIZE=ON

# The renderer built for arm64, its pixel tests under an emulator, and every source of build/
# through the arm64 compiler (.ci/arm64).
if ! JOBS=$JOBS .ci/arm64; then
  status=1
fi

exit $status
