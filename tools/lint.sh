#!/usr/bin/env bash
# clang-tidy over the program's sources, with the checks of .clang-tidy, from the dev build's
# compile commands. Every finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: build first" >&2; exit 2; }
# Gathered first: with pipefail, a pipeline that ends in `grep -q` reports tee's broken pipe (or
# clang-tidy's own failure) instead of the finding, and would pass.
findings=$(git ls-files --cached --others --exclude-standard -- 'src/*.cpp' |
  xargs -r -P "$(nproc)" -n 1 clang-tidy-19 -p "$build" --quiet 2>&1 |
  grep -vE '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' || true)
[ -n "$findings" ] && printf '%s\n' "$findings" >&2
if grep -qE '(warning|error):' <<<"$findings"; then exit 1; fi
