#!/usr/bin/env bash
# The Debian packages on a minimal Debian bookworm, as a fresh machine would
# have them: debootstrap makes the system in a temporary folder of this
# test's own; apt installs the packages there, resolving their dependencies
# from the Debian mirror this machine's apt uses; the autopkgtest smoke test
# (debian/tests/smoke) runs there: vemo-eq --version, man -w vemo-eq, a C
# program built with pkg-config, the Python module equal to the library on
# a sine, lv2ls listing the eight plugins; then `apt-get purge --autoremove`
# of all of them must leave no file behind. The folder is removed at the end.
#
#   chroot_test.sh DEB_DIR SOURCE_DIR [--after MARKER]
#
# DEB_DIR holds the .deb files (tests/packages/build_debs.sh); SOURCE_DIR is
# the repository (for the smoke test and its dependencies). With --after,
# the new system is made first, then the test waits until the file MARKER
# exists and holds 0 (the packages are built; anything else: give up), so
# that it can be made while the packages build. Needs root, the
# debootstrap package and the mirror; exit status 77 (skipped, saying why)
# where this machine does not allow private mount namespaces or chroot.
# /proc is mounted into the new system only inside private mount and PID
# namespaces, which end with each command; nothing of this machine is bind
# mounted into it, and its device nodes are its own (debootstrap's). The
# mirror: VEMO_DEBIAN_MIRROR, else the one apt here takes bookworm from.
set -euo pipefail
debs=$1 src=$(cd "$2" && pwd) marker=
[ "${3:-}" != --after ] || marker=${4:?--after needs a file}
suite=bookworm

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- at $((SECONDS - start)) s: $*"; }
start=$SECONDS

[ "$(id -u)" -eq 0 ] || skip "needs root (debootstrap, chroot)"
command -v debootstrap >/dev/null || fail "debootstrap is not installed (Debian package debootstrap)"
unshare --mount --pid --fork --propagation private true 2>/dev/null ||
  skip "this machine does not allow private mount and PID namespaces (unshare)"

# The Debian archives this machine's apt uses for the suite, its updates
# and security, as "URI SUITE" lines.
archives() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' \
    'Origin: Debian' "Architecture: $(dpkg --print-architecture)" 2>/dev/null |
    awk -v s="$suite" '$2 == s || $2 == s "-updates" || $2 == s "-security"' | sort -u
}
mirror=${VEMO_DEBIAN_MIRROR:-$(archives | awk -v s="$suite" '$2 == s { print $1; exit }')}
[ -n "$mirror" ] ||
  fail "no Debian $suite mirror in this machine's apt sources; set VEMO_DEBIAN_MIRROR"
# apt's proxy, if any: its own setting, else the environment's.
proxy=$(apt-config shell p Acquire::http::Proxy | sed -n "s/^p='\(.*\)'$/\1/p")
proxy=${proxy:-${http_proxy:-}}

work=$(mktemp -d "${TMPDIR:-/tmp}/vemo-chroot.XXXXXX")
root=$work/root
cleanup() {
  # Every mount was made in a namespace that has ended; should one show
  # here all the same, the folder is left alone rather than removed through it.
  if awk '{ print $5 }' /proc/self/mountinfo | grep -q "^$work"; then
    echo "mounts remain under $work: not removed" >&2
    return
  fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Runs a command in the new system with a /proc of its own.
in_root() {
  unshare --mount --pid --fork --propagation private \
    env ROOT="$root" sh -c 'mount -t proc proc "$ROOT/proc" && exec chroot "$ROOT" "$@"' sh \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
apt_in_root() {
  in_root apt-get -q -o Dpkg::Use-Pty=0 -o APT::Color=0 "$@" >>"$work/apt.log" 2>&1 ||
    { tail -n 40 "$work/apt.log"; fail "apt-get $* in the new system"; }
}
# The files of the new system, but for the package manager's own records,
# caches, logs and the scratch folders.
files() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./run \
     -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt -o -path ./var/lib/dpkg \
     -o -path ./var/tmp -o -path ./root \) -prune -o -print | sort)
}

step "debootstrap --variant=minbase $suite from $mirror"
mkdir -p "$root"
http_proxy=$proxy unshare --mount --propagation private \
  debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 30 "$work/debootstrap.log"; fail "debootstrap"; }
archives | awk -v m="$mirror" -v s="$suite" '
  { print "deb " $1 " " $2 " main"; seen[$2] = 1 }
  END { if (!seen[s]) print "deb " m " " s " main" }' >"$root/etc/apt/sources.list"
# apt there as here: through the same proxy, and, where this machine's apt
# takes archives whose Release files have expired (a snapshot), so does it.
[ -z "$proxy" ] || echo "Acquire::http::Proxy \"$proxy\";" >"$root/etc/apt/apt.conf.d/01proxy"
valid=$(apt-config shell v Acquire::Check-Valid-Until | sed -n "s/^v='\(.*\)'$/\1/p")
case "$valid" in
  false|no|0) echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/01valid" ;;
esac
# No service of a package may start in the new system.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

step "the smoke test's own tools"
apt_in_root update
# What debian/tests/control has the smoke test depend on besides the
# packages themselves (@).
tools=$(sed -n '/^Depends:/,/^[A-Z]/p' "$src/debian/tests/control" | sed 's/^Depends://' |
        grep -v '^[A-Z]' | tr ',' '\n' | sed 's/[[:space:]]//g' | awk 'NF && $0 != "@"')
# shellcheck disable=SC2086
apt_in_root install -y --no-install-recommends $tools
files >"$work/before.txt"

if [ -n "$marker" ]; then
  step "waiting for the packages"
  # Gives up when the one that started this test is gone.
  while [ ! -s "$marker" ]; do
    kill -0 "$PPID" 2>/dev/null || fail "gave up waiting for $marker"
    sleep 1
  done
  [ "$(cat "$marker")" = 0 ] || fail "the packages were not built"
fi
debs=$(cd "$debs" && pwd)
packages=()
for deb in "$debs"/*.deb; do
  [ -f "$deb" ] || fail "no .deb files in $debs"
  packages+=("$(dpkg-deb --field "$deb" Package)")
done

# Their dependencies, but not what those recommend: apt keeps a package
# that an installed one recommends, so the purge below could not take those
# away, and the comparison would blame the packages for apt's choice.
step "apt-get install ${packages[*]}"
mkdir -p "$root/tmp/vemo-debs"
cp "$debs"/*.deb "$root/tmp/vemo-debs/"
apt_in_root install -y --no-install-recommends $(cd "$root" && ls tmp/vemo-debs/*.deb | sed 's|^|/|')

step "debian/tests/smoke"
cp "$src/debian/tests/smoke" "$root/tmp/smoke"
mkdir -p "$root/tmp/smoke-work"
in_root env AUTOPKGTEST_TMP=/tmp/smoke-work sh /tmp/smoke || fail "the smoke test"

step "apt-get purge --autoremove ${packages[*]}"
apt_in_root purge -y --autoremove "${packages[@]}"
files >"$work/after.txt"
left=$(comm -13 "$work/before.txt" "$work/after.txt")
[ -z "$left" ] || { printf '%s\n' "$left"; fail "files left behind after the purge (above)"; }
gone=$(comm -23 "$work/before.txt" "$work/after.txt")
[ -z "$gone" ] || { printf '%s\n' "$gone"; fail "files of the system removed by the purge (above)"; }
named=$(cd "$root" && find . -xdev -path ./proc -prune -o -path ./tmp -prune -o -iname '*vemo*' \
          -print)
[ -z "$named" ] || { printf '%s\n' "$named"; fail "files named after vemo left behind"; }
step "no file left behind; done"
