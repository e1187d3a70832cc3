#!/usr/bin/env bash
# Builds the installer and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
echo "The installer's window is not part of this build yet; the engine and commands are built and tested (tools/test.sh)."
