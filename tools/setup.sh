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

# A package is there when dpkg has it installed in any state: held, with triggers pending, or
# even half configured. Only one never installed, or removed with its configuration files left,
# is missing; a package that the machine has is never handed to apt-get.
installed() {
  local states
  states=$(dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null) || return 1
  grep -qvxE '(not-installed|config-files)?' <<<"$states"
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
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
# and once the install has begun, however it ends (done, failed, Ctrl+C, TERM), its service is
# disabled and the machine's own policy put back. A machine that had the package is not touched.
policy=/usr/sbin/policy-rc.d
policy_mark="# Set by the Kormal installer's set-up while it installs openssh-server."
policy_kept=   # where the machine's own policy waits meanwhile
ssh_install_begun=
interrupted=

# Set-up's policy: a file that carries its mark, so that a restore never removes the machine's.
is_setups_policy() { [ -f "$1" ] && [ ! -L "$1" ] && grep -qxF "$policy_mark" "$1"; }

# Each step is checked: a step that fails leaves the machine's own policy where the restore finds it.
put_policy_in_place() {
  if [ -e "$policy" ] || [ -L "$policy" ]; then
    local kept
    kept=$(mktemp -u "$policy.kormal-kept.XXXXXX") || return 1
    as_root mv "$policy" "$kept" || return 1
    policy_kept=$kept
  fi
  printf '#!/bin/sh\n%s\nexit 101\n' "$policy_mark" |
    as_root tee "$policy.kormal-new" >/dev/null &&
    as_root chmod 755 "$policy.kormal-new" &&
    as_root mv -f "$policy.kormal-new" "$policy"
}

restore_policy() {
  ! is_setups_policy "$policy.kormal-new" || as_root rm -f "$policy.kormal-new"
  if [ -n "$policy_kept" ] && { [ -e "$policy_kept" ] || [ -L "$policy_kept" ]; }; then
    as_root mv -f "$policy_kept" "$policy" ||
      echo "Set-up could not put $policy back: it is at $policy_kept" >&2
  elif is_setups_policy "$policy"; then
    as_root rm -f "$policy"
  fi
  policy_kept=
}

# Disabled for boot: the SysV links and the systemd unit with its alias sshd.service (Debian's
# update-rc.d hands the unit on to systemctl, which also works while systemd is not running).
# Later upgrades of the package see the links gone and keep it disabled. Where systemd runs and
# something started the service anyway (a socket, a preset), it is stopped.
keep_ssh_service_off() {
  as_root update-rc.d ssh disable >/dev/null 2>&1 || true
  if command -v systemctl >/dev/null; then
    as_root systemctl disable --quiet ssh.service ssh.socket >/dev/null 2>&1 || true
  fi
  if [ -d /run/systemd/system ]; then
    as_root systemctl stop ssh.service ssh.socket >/dev/null 2>&1 || true
  fi
}

# The way out of every path once the policy may have been swapped. INT, TERM and HUP are ignored
# meanwhile, by set-up and the commands it runs, so that nothing cuts it short.
finish_ssh_server_install() {
  trap '' INT TERM HUP
  [ -z "$ssh_install_begun" ] || keep_ssh_service_off
  restore_policy
}

install_ssh_server_without_service() {
  trap '' INT TERM HUP
  trap finish_ssh_server_install EXIT
  if ! put_policy_in_place; then
    echo "Set-up could not set its policy in $policy: openssh-server is not installed" >&2
    exit 1
  fi
  # Only the install itself may be cut short: a signal is noted, and acted on after the way out.
  trap 'interrupted=${interrupted:-130}' INT
  trap 'interrupted=${interrupted:-143}' TERM
  trap 'interrupted=${interrupted:-129}' HUP
  ssh_install_begun=yes
  local status=0
  apt_install openssh-server || status=$?
  finish_ssh_server_install
  trap - EXIT
  [ -z "$interrupted" ] || exit "$interrupted"
  return "$status"
}

others=()
ssh_server=
for package in "${missing[@]}"; do
  if [ "$package" = openssh-server ]; then ssh_server=yes; else others+=("$package"); fi
done

as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
[ ${#others[@]} -eq 0 ] || apt_install "${others[@]}"
# The last step: what follows it is only the way out.
if [ -n "$ssh_server" ]; then install_ssh_server_without_service; fi
