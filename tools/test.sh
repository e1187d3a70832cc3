#!/usr/bin/env bash
# Builds everything and runs every test: formatting, clang-tidy, the unit, host, ui and fuzz tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the lock-heavy tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
tools/check-format.sh

jobs=$(nproc)
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
tools/lint.sh build/dev
ctest --preset dev -j "$jobs"

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -L '^(unit|threads)$' -j "$jobs"

# Short runs of the fuzz targets (libFuzzer needs clang).
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -L fuzz -j "$jobs"
