#!/bin/sh
# Runs a program and writes its exit status to the file named first, so that a test can see how a
# program that WebKitWebDriver started has ended. A stop request is passed on to the program.
out=$1
shift
"$@" &
child=$!
trap 'kill "$child" 2>/dev/null' TERM INT HUP
while :; do
  wait "$child"
  status=$?
  kill -0 "$child" 2>/dev/null || break
done
echo "$status" >"$out.part" && mv "$out.part" "$out"
exit "$status"
