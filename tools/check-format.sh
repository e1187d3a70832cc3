#!/usr/bin/env bash
# Fails when a C++ source differs from what clang-format (the root .clang-format) makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' |
  xargs -r clang-format --dry-run --Werror
