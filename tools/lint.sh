#!/usr/bin/env bash
# clang-tidy over the program's sources, with the checks of .clang-tidy, from the dev build's
# compile commands. Every finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: build first" >&2; exit 2; }
git ls-files --cached --others --exclude-standard -- 'src/*.cpp' |
  xargs -r -P "$(nproc)" -n 1 clang-tidy-19 -p "$build" --quiet 2>&1 |
  grep -vE '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' |
  tee /dev/stderr | grep -qE '(warning|error):' && exit 1 || exit 0
