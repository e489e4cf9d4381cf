#!/usr/bin/env bash
# Installs the Debian packages this project needs. Safe to run again.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-mixer-dev
  # The X server scales the full-screen picture through RENDER (loaded at run time)
  libxrender-dev
  libvorbis-dev libogg-dev
  libfluidsynth-dev timgm6mb-soundfont
  liblua5.2-dev libpng-dev zlib1g-dev
  xvfb xauth
  # The X test extension's library, with which the input test holds keys on the test display
  libxtst6
  # Window managers that follow _NET_WM_STATE_FULLSCREEN, for the full-screen window tests
  openbox fluxbox icewm
  # The Lua libraries the script benchmark runs as level scripts, and plain Lua beside them
  lua5.2 lua-dkjson lua-inspect lua-penlight
  # The soak test shows the stacks of a copy of the game that stopped
  gdb
)

# The build for arm64 only when asked for (.ci/arm64, which ./test.sh runs): ./setup.sh --arm64.
# Debian's cross compiler, qemu to run its programs, and the arm64 libraries beside the
# machine's own (multiarch) that the renderer and its tests link; Lua's, whose configuration
# header is per processor, for the cross compiler's syntax check.
ARM64=""
# The fuzzing tools only when asked for (tests/fuzz/run.sh): ./setup.sh --fuzz
for arg in "$@"; do
  case "$arg" in
    --arm64)
      ARM64=1
      PACKAGES+=(
        g++-aarch64-linux-gnu qemu-user-static
        libsdl2-dev:arm64 libpng-dev:arm64 zlib1g-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 liblua5.2-dev:arm64
      )
      ;;
    --fuzz) PACKAGES+=(clang-14 libclang-rt-14-dev libfuzzer-14-dev) ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  if [ -n "$ARM64" ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then $SUDO dpkg --add-architecture arm64; fi
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi
