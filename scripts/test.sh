#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and UBSan, and runs every test.
# Usage: scripts/test.sh [extra ctest arguments, e.g. -L foundation]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

build=${VEXLO_BUILD_DIR:-$root/build/asan}
jobs=${VEXLO_JOBS:-$(nproc)}
# Line tables only (-g1): enough for the sanitizers' stack traces, a third less compile time.
# -Og: with both sanitizers GCC spends five to eight times longer at -O2 than at -Og (inlined
# member destructors full of checks), for tests that run about as fast.
# The undefined-behaviour checks that cost most compile time and that AddressSanitizer covers
# (null, object-size) or that matter least on this platform (alignment, vptr) are left out: see
# VEXLO_UBSAN_SKIP in cmake/VexloModule.cmake.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXLO_SANITIZE=address \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG" \
  -DVEXLO_UBSAN_SKIP=null,alignment,object-size,vptr -DVEXLO_WERROR=ON
# The libraries must form one-way layers; fail before spending the build on a tree that does not.
/usr/bin/python3 "$root/cmake/check_layers.py" "$build/vexlo_layers.txt" "$root"
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
