#!/usr/bin/env bash
# Runs a command on a virtual display of its own: Xvfb picks a free display number, the command runs
# with DISPLAY set to it, and that Xvfb is stopped again whatever the command does.
set -euo pipefail

number_file=$(mktemp)
log=$(mktemp)
trap 'rm -f "$number_file" "$log"' EXIT
# -noreset: by default the server resets when its last client leaves, and a program that connects
# during the reset is refused ("cannot open the display"); tests start one program after another.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number_file" >"$log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; rm -f "$number_file" "$log"' EXIT
for _ in $(seq 1 400); do
  [ -s "$number_file" ] && break
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  sleep 0.05
done
[ -s "$number_file" ] || { echo "Xvfb did not report its display" >&2; exit 1; }
DISPLAY=":$(head -n1 "$number_file")" "$@"
