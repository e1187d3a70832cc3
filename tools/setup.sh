#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's packages. Quiet when all is
# present already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev
  nlohmann-json3-dev libssh2-1-dev libbrotli-dev libmd4c-dev
  libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb imagemagick x11-utils
  openssh-server openssh-client sshpass python3 iproute2 util-linux procps
  xdotool python3-gi gir1.2-gtk-3.0
  clang-format clang-19 clang-tidy-19 libclang-rt-19-dev
  python3-fontforge woff2 eot-utils python3-fonttools python3-brotli
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
# With the packages' recommendations, as the project is built and tested (fonts and media plugins
# of the web view among them).
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
