#!/usr/bin/env bash
# Unpacks OpenSSH's sshd for the simulated host (tests/host) from Debian's openssh-server package,
# which is never installed: installed, it would bring Debian's system-wide SSH service with it.
#
# The package's candidate version is downloaded and unpacked into a temporary folder, which is
# renamed to /var/cache/kormal/openssh-server-VERSION only when whole; then the link
# /var/cache/kormal/openssh-server is pointed at it. Cut at any moment, a run leaves no half that
# is used, and the next run finishes the job. It also makes the user that sshd separates its
# privileges into, as Debian's package does. Runs as root.
#
# apt fetches as its user _apt, which may write only in a folder of the download's own. The package
# is copied out of it, checked against apt's lists, and unpacked in a folder that only root may
# write: nothing that runs as _apt can change the sshd that root later runs.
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

update_lists() { apt-get -o DPkg::Lock::Timeout=600 update -qq; }
candidate() {
  LC_ALL=C apt-cache policy openssh-server | sed -n 's/^ *Candidate: //p' | grep -vxF '(none)' ||
    true
}
folder_of() { echo "$cache/openssh-server-${1//:/%3a}"; }
unpacked() { [ -x "$(folder_of "$1")/usr/sbin/sshd" ]; }

version=$(candidate)
if [ -z "$version" ]; then
  update_lists
  version=$(candidate)
fi
if [ -z "$version" ]; then
  echo "Set-up found no openssh-server package to take the simulated host's sshd from" >&2
  exit 1
fi
work=$(mktemp -d "$cache/.unpack.XXXXXX")
trap 'rm -rf "$work"' EXIT
# _apt passes through to its download folder; it may neither write nor list here.
chmod 0711 "$work"

# Downloads a version into the folder $work/ATTEMPT, owned by _apt where that user is there. apt's
# words are kept in $work/ATTEMPT.err, and shown at once when the download works (its warnings).
download() {
  mkdir "$work/$2"
  chown _apt "$work/$2" 2>/dev/null || true
  (cd "$work/$2" && exec apt-get download -qq "openssh-server=$1") 2>"$work/$2.err" &&
    cat "$work/$2.err" >&2
}

# Lists read before Debian replaced the version they name, or no lists at all (the candidate then
# being an installed version, known only from dpkg's status), leave apt without a source: once the
# download fails, the lists are read afresh and the candidate is downloaded again.
attempt=first
if ! unpacked "$version" && ! download "$version" first; then
  tried=$version
  attempt=second
  status=0
  update_lists || status=$?
  [ "$status" -ne 0 ] || version=$(candidate)
  if [ "$status" -eq 0 ] && [ -n "$version" ] && ! unpacked "$version"; then
    download "$version" second || status=$?
  fi
  if [ "$status" -ne 0 ] || [ -z "$version" ]; then
    cat "$work"/*.err >&2
    if [ "$status" -ne 0 ] && [ ! -e "$work/second" ]; then
      after="and reading apt's package lists afresh failed"
    elif [ -z "$version" ]; then
      after="and apt's package lists, read afresh, offer no version of it"
    elif [ "$version" = "$tried" ]; then
      after="also after reading apt's package lists afresh"
    else
      after="nor openssh-server $version, the candidate of apt's package lists read afresh"
    fi
    echo "Set-up could not download openssh-server $tried for the simulated host's sshd, $after" >&2
    exit $((status ? status : 1))
  fi
fi

folder=$(folder_of "$version")
if ! unpacked "$version"; then
  downloaded=("$work/$attempt"/openssh-server_*.deb)
  if [ ${#downloaded[@]} -ne 1 ] || [ ! -f "${downloaded[0]}" ] || [ -L "${downloaded[0]}" ]; then
    echo "Set-up found no single openssh-server package where apt downloaded $version" >&2
    exit 1
  fi
  # The copy is root's alone, and it is the copy that is checked and unpacked.
  cp "${downloaded[0]}" "$work/package.deb"
  sum=$(sha256sum <"$work/package.deb")
  # Read whole before it is searched: grep -q would leave at the first match and cut apt-cache off.
  records=$(LC_ALL=C apt-cache show "openssh-server=$version" 2>/dev/null) || true
  if ! grep -qxF "SHA256: ${sum%% *}" <<<"$records"; then
    echo "Set-up's download of openssh-server $version does not match apt's package lists" >&2
    exit 1
  fi
  echo "Unpacking sshd for the simulated host from openssh-server $version"
  dpkg-deb -x "$work/package.deb" "$work/root"
  if [ ! -x "$work/root/usr/sbin/sshd" ]; then
    echo "Set-up found no usr/sbin/sshd in openssh-server $version" >&2
    exit 1
  fi
  # On disk before its name says it is whole, also across a power loss.
  sync -f "$work/root"
  mv -T "$work/root" "$folder"
fi
# Gone before the link is made: once the link is there, no later run looks for leftovers.
rm -rf "$work"
ln -s "${folder##*/}" "$cache/.link.$$"
mv -T "$cache/.link.$$" "$link"
