#!/usr/bin/env bash
# Runs a command on a virtual display of its own: Xvfb picks a free display number, the command runs
# with DISPLAY set to it, and that Xvfb is stopped again whatever the command does.
set -euo pipefail

number_file=$(mktemp)
trap 'rm -f "$number_file"' EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; rm -f "$number_file"' EXIT
for _ in $(seq 1 400); do
  [ -s "$number_file" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$number_file" ] || { echo "Xvfb did not report its display" >&2; exit 1; }
DISPLAY=":$(head -n1 "$number_file")" "$@"
