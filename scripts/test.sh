#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and UBSan, and runs every test.
# Usage: scripts/test.sh [extra ctest arguments, e.g. -L foundation]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

build=${VEXLO_BUILD_DIR:-$root/build/asan}
jobs=${VEXLO_JOBS:-$(nproc)}
VEXLO_BUILD_DIR=$build "$root/scripts/configure-asan.sh"
# The libraries must form one-way layers; fail before spending the build on a tree that does not.
/usr/bin/python3 "$root/cmake/check_layers.py" "$build/vexlo_layers.txt" "$root"
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
