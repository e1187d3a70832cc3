#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's packages, and unpacks OpenSSH's
# sshd for the simulated host (tools/unpack_sshd.sh). Quiet when all is present already. It
# installs no service: Debian's openssh-server package is never installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev
  nlohmann-json3-dev libssh2-1-dev libbrotli-dev libmd4c-dev
  libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb imagemagick x11-utils
  openssh-client openssh-sftp-server sshpass python3 iproute2 util-linux procps
  xdotool python3-gi gir1.2-gtk-3.0
  clang-format clang-19 clang-tidy-19 libclang-rt-19-dev
  python3-fontforge woff2 eot-utils python3-fonttools python3-brotli
  # The libraries that the simulated host's sshd links: openssh-server's Depends.
  libaudit1 libc6 libcom-err2 libcrypt1 libgssapi-krb5-2 libkrb5-3 libpam0g libselinux1 libssl3
  libsystemd0 libwrap0 zlib1g
)

# A package is present when dpkg has it installed, with or without triggers still to run; held
# or not, as a hold is a wish and not a state. Any other state (not installed, configuration files
# only, or left unpacked, half installed or half configured by a cut install) goes to apt-get,
# which finishes the job or says why it cannot.
installed() {
  local states
  states=$(dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null) || return 1
  grep -qxE 'installed|triggers-awaited|triggers-pending' <<<"$states"
}

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
as_root() { "${sudo_cmd[@]}" "$@"; }

apt_install() {
  as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$@" >/dev/null
}

# Installed without its recommendations, which are Debian's SSH server.
bare=openssh-sftp-server

missing=()
others=()
for package in "${packages[@]}"; do
  installed "$package" && continue
  missing+=("$package")
  [ "$package" = "$bare" ] || others+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
  # First, so that no other package's recommendations can bring it in with its own.
  if [ ${#others[@]} -lt ${#missing[@]} ]; then apt_install --no-install-recommends "$bare"; fi
  # The others with their recommendations, as the project is built and tested (fonts and media
  # plugins of the web view among them).
  if [ ${#others[@]} -gt 0 ]; then apt_install "${others[@]}"; fi
fi

# The simulated host's sshd, where tests/host/simhost.py looks for it, and its user.
if [ ! -x /var/cache/kormal/openssh-server/usr/sbin/sshd ] || ! getent passwd sshd >/dev/null; then
  as_root "$here/unpack_sshd.sh"
fi
