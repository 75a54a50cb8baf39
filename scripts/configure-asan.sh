#!/usr/bin/env bash
# Configures the test build (AddressSanitizer and UBSan) in build/asan, or VEXLO_BUILD_DIR, as
# scripts/test.sh builds it; after it, one module's tests build and run on their own:
#   ninja -C build/asan spd_tests && ctest --test-dir build/asan -L '^spd$'
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXLO_BUILD_DIR:-$root/build/asan}
# Line tables only (-g1): enough for the sanitizers' stack traces, a third less compile time.
# -Og: with both sanitizers GCC spends five to eight times longer at -O2 than at -Og (inlined
# member destructors full of checks), for tests that run about as fast.
# The undefined-behaviour checks that cost most compile time and that AddressSanitizer covers
# (null, object-size) or that matter least on this platform (alignment, vptr) are left out: see
# VEXLO_UBSAN_SKIP in cmake/VexloModule.cmake.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXLO_SANITIZE=address \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG" \
  -DVEXLO_UBSAN_SKIP=null,alignment,object-size,vptr -DVEXLO_WERROR=ON
