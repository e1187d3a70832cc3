#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's packages. Quiet when all is
# present already. It starts no service and leaves none enabled that the machine did not have.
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
as_root() { "${sudo_cmd[@]}" "$@"; }

# With the packages' recommendations, as the project is built and tested (fonts and media plugins
# of the web view among them).
apt_install() {
  DEBIAN_FRONTEND=noninteractive as_root apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$@" >/dev/null
}

# openssh-server is here only for the simulated host, whose sshd runs by its path with a
# configuration of its own. Installed plainly, Debian's package would start a system-wide SSH server
# on port 22 and enable it for every boot. So when this run installs it, the package goes in under a
# policy that lets no service start (invoke-rc.d and deb-systemd-invoke ask /usr/sbin/policy-rc.d),
# and its service is disabled afterwards. A machine that had the package keeps it as it was.
policy=/usr/sbin/policy-rc.d
policy_kept=
restore_policy() {
  if [ -n "$policy_kept" ]; then
    as_root mv -f "$policy_kept" "$policy"
  else
    as_root rm -f "$policy"
  fi
}

install_ssh_server_without_service() {
  trap restore_policy EXIT
  trap "exit 130" INT TERM
  if [ -e "$policy" ] || [ -L "$policy" ]; then
    policy_kept=$(mktemp -u "$policy.kormal-kept.XXXXXX")
    as_root mv "$policy" "$policy_kept"
  fi
  printf '#!/bin/sh\n# Set by the Kormal installer'"'"'s set-up while it installs openssh-server.\nexit 101\n' |
    as_root tee "$policy.new" >/dev/null
  as_root chmod 755 "$policy.new"
  as_root mv -f "$policy.new" "$policy"
  apt_install openssh-server
  restore_policy
  trap - EXIT INT TERM
  # Disabled for boot: the SysV links and the systemd unit with its alias sshd.service (Debian's
  # update-rc.d hands the unit on to systemctl, which also works while systemd is not running).
  # Later upgrades of the package see the links gone and keep it disabled.
  as_root update-rc.d ssh disable >/dev/null 2>&1 || true
  if command -v systemctl >/dev/null; then
    as_root systemctl disable --quiet ssh.service ssh.socket >/dev/null 2>&1 || true
  fi
  # Where systemd runs and something started the service anyway (a socket, a preset), stop it.
  if [ -d /run/systemd/system ]; then
    as_root systemctl stop ssh.service ssh.socket >/dev/null 2>&1 || true
  fi
}

others=()
ssh_server=
for package in "${missing[@]}"; do
  if [ "$package" = openssh-server ]; then ssh_server=yes; else others+=("$package"); fi
done

as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
[ ${#others[@]} -eq 0 ] || apt_install "${others[@]}"
[ -z "$ssh_server" ] || install_ssh_server_without_service
