#!/usr/bin/env bash
# Unpacks OpenSSH's sshd for the simulated host (tests/host) from Debian's openssh-server package,
# which is never installed: installed, it would bring Debian's system-wide SSH service with it.
#
# The package's candidate version is downloaded and unpacked into a temporary folder, which is
# renamed to /var/cache/kormal/openssh-server-VERSION only when whole; then the link
# /var/cache/kormal/openssh-server is pointed at it. Cut at any moment, a run leaves no half that
# is used, and the next run finishes the job. It also makes the user that sshd separates its
# privileges into, as Debian's package does. Runs as root.
set -euo pipefail
cache=/var/cache/kormal
link=$cache/openssh-server

mkdir -p "$cache"
# One run at a time: a second one waits, then finds the work done. A run that died holds nothing.
exec {lock}>"$cache/.lock"
flock "$lock"

if ! getent passwd sshd >/dev/null; then
  useradd --system --no-create-home --home-dir /run/sshd --shell /usr/sbin/nologin --gid nogroup \
    sshd
fi
# What earlier runs left when they were cut short: with the lock held, none of them goes on.
rm -rf "$cache"/.unpack.* "$cache"/.link.*
[ ! -x "$link/usr/sbin/sshd" ] || exit 0

candidate() {
  LC_ALL=C apt-cache policy openssh-server | sed -n 's/^ *Candidate: //p' | grep -vxF '(none)' ||
    true
}
version=$(candidate)
if [ -z "$version" ]; then
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  version=$(candidate)
fi
if [ -z "$version" ]; then
  echo "Set-up found no openssh-server package to take the simulated host's sshd from" >&2
  exit 1
fi

folder=$cache/openssh-server-${version//:/%3a}
if [ ! -x "$folder/usr/sbin/sshd" ]; then
  echo "Unpacking sshd for the simulated host from openssh-server $version"
  work=$(mktemp -d "$cache/.unpack.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  # apt downloads as its own user where that user may write.
  chown _apt "$work" 2>/dev/null || true
  (cd "$work" && apt-get download -qq "openssh-server=$version")
  packages=("$work"/openssh-server_*.deb)
  dpkg-deb -x "${packages[0]}" "$work/root"
  if [ ! -x "$work/root/usr/sbin/sshd" ]; then
    echo "Set-up found no usr/sbin/sshd in openssh-server $version" >&2
    exit 1
  fi
  # On disk before its name says it is whole, also across a power loss.
  sync -f "$work/root"
  mv -T "$work/root" "$folder"
  # Gone before the link is made: once the link is there, no later run looks for leftovers.
  rm -rf "$work"
fi
ln -s "${folder##*/}" "$cache/.link.$$"
mv -T "$cache/.link.$$" "$link"
