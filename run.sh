#!/usr/bin/env bash
# Sets up, builds and runs the program.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the program and what it needs (its back ends and content); ./test.sh builds the rest.
cmake --build build -j "$(nproc)" --target ziz
exec ./build/bin/ziz "$@"
