#!/usr/bin/env bash
# Builds the program as it ships (preset release) and runs every benchmark of bench/run.py beside
# its peer; arguments go to bench/run.py (--pairs N, --only upload,install,paint,pagelog, ...).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kormal-installer kormal_bare_webview \
  kormal_install_bench
exec python3 bench/run.py --build build/release "$@"
