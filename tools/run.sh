#!/usr/bin/env bash
# Builds the installer and starts it beside the simulated IBM i host (tests/host), with a demo
# package and the release notes in its "bin", so that the whole wizard can be walked without an
# IBM i: it prints the host, user and password to type on the log-in page. The host stops when the
# installer ends (its last window closed) or on Ctrl+C here.
#
# The host needs root (sshd, useradd). Run this as root, or as a user who may use sudo: it then
# builds as that user and asks sudo for the host, and the installer runs as that user again.
# tools/demo.py holds the steps, for tests that reuse them.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kormal-installer

folder="$PWD/build/release/demo"
/usr/bin/python3 tools/demo.py prepare build/release/src/main/kormal-installer "$folder"

if [ "$(id -u)" -eq 0 ]; then
  exec /usr/bin/python3 tools/demo.py start "$@" "$folder"
fi

# sudo keeps little of the environment: hand over what the installer needs to reach the display.
session=()
for name in DISPLAY XAUTHORITY WAYLAND_DISPLAY XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS GDK_BACKEND; do
  if [ -n "${!name:-}" ]; then session+=("$name=${!name}"); fi
done
echo "The simulated IBM i host needs root (sshd, useradd): asking sudo."
exec sudo -- env "${session[@]}" /usr/bin/python3 "$PWD/tools/demo.py" start \
  --as-user "$(id -un)" "$@" "$folder"
