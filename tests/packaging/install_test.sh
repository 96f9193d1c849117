#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the packages that ./run.sh package made into a fresh minimal
# Debian root, as a user's machine gets them (apt-get, without Recommends),
# and checks there: how many packages the command line brings, that it
# answers; that a CMake and a pkg-config consumer of libombrix-dev build and
# run; that the window starts on a virtual display; and that purging the
# four leaves none of their files. Skips itself (status 77) where no such
# root can be made: not root, no debootstrap, no mount namespace (as in a
# chroot), no Debian mirror.
#   install_test.sh PACKAGE_DIR EXAMPLE_DIR CACHE_DIR
set -euo pipefail
out=$1 examples=$2 cache=$3
skip() { echo "skipped: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "needs root"
command -v debootstrap >/dev/null || skip "needs debootstrap"
unshare -m true 2>/dev/null || skip "cannot make a mount namespace here"

# The base root is made once per build tree and copied for each run; the
# packages apt fetches are kept beside it.
base=$cache/base
mkdir -p "$cache/archives/partial"
if [ ! -f "$base/.ready" ]; then
  mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
  rm -rf "$base"
  debootstrap --variant=minbase bookworm "$base" "${mirror:-http://deb.debian.org/debian}" >"$cache/debootstrap.log" 2>&1 ||
    skip "debootstrap failed (no mirror?): $(tail -n 1 "$cache/debootstrap.log")"
  touch "$base/.ready"
fi
root=$(mktemp -d "${TMPDIR:-/var/tmp}/ombrix-root.XXXXXX")
trap 'rm -rf "$root"' EXIT
cp -a "$base/." "$root/"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mkdir -p "$root/debs" "$root/examples"
cp "$out"/*.deb "$root/debs/"
rm -f "$root"/debs/*-dbgsym_*.deb
cp -a "$examples/." "$root/examples/"

cat >"$root/check.sh" <<'CHECK'
set -euo pipefail
failed=0
fail() { echo "$*" >&2; failed=1; }
installs() {  # installs PACKAGE...: apt-get install, without Recommends
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/tmp/install.log 2>&1 ||
    { tail -n 20 /tmp/install.log >&2; echo "installing $* failed" >&2; exit 1; }
}
apt-get update -qq >/tmp/update.log 2>&1 || { cat /tmp/update.log; exit 77; }
before=$(dpkg-query -W | wc -l)

# The command line alone: the library, QtCore and libelf, and no more.
installs /debs/ombrix_*.deb /debs/libombrix0_*.deb
pulled=$(( $(dpkg-query -W | wc -l) - before ))
echo "ombrix and libombrix0 pulled $pulled packages"
[ "$pulled" -le 25 ] || fail "ombrix and libombrix0 pulled $pulled packages: $(apt-mark showauto | xargs)"
[ "$(ombrix --version)" = "ombrix $(dpkg-query -W -f='${Version}' ombrix | sed 's/-[^-]*$//')" ] || fail "ombrix --version: $(ombrix --version)"
[ "$(ombrix find -s 'os-release' /etc)" = "/etc/os-release" ] || fail "ombrix find does not find /etc/os-release"

# A program built on libombrix-dev, both ways.
installs /debs/libombrix-dev_*.deb g++ make cmake pkg-config
mkdir -p /tmp/tree/sub && printf 'hello\n' >/tmp/tree/a.txt && printf 'abc' >/tmp/tree/sub/b.TXT
expected=$(printf '%12d  %s\n' 6 /tmp/tree/a.txt 3 /tmp/tree/sub/b.TXT)
cmake -S /examples -B /tmp/with-cmake >/tmp/cmake.log 2>&1 && cmake --build /tmp/with-cmake >>/tmp/cmake.log 2>&1 ||
  { cat /tmp/cmake.log >&2; fail "the CMake consumer does not build"; }
[ "$(/tmp/with-cmake/findsizes /tmp/tree '*.txt')" = "$expected" ] || fail "the CMake consumer printed something else"
# shellcheck disable=SC2046 # the flags are words
g++ -std=c++20 -o /tmp/findsizes-pc /examples/findsizes.cpp $(pkg-config --cflags --libs ombrix) ||
  fail "the pkg-config consumer does not build"
[ "$(/tmp/findsizes-pc /tmp/tree '*.txt')" = "$expected" ] || fail "the pkg-config consumer printed something else"

# The window, on a virtual display.
installs /debs/ombrix-find_*.deb xvfb xauth
export XDG_RUNTIME_DIR=/tmp/runtime
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
[ "$(ombrix-find --version)" = "$(ombrix --version | sed 's/^ombrix /ombrix-find /')" ] || fail "ombrix-find --version: $(ombrix-find --version)"
xvfb-run -a -s '-screen 0 1024x768x24' bash -c '
  ombrix-find /etc 2>/tmp/window.log & pid=$!
  sleep 4
  kill -0 $pid || { wait $pid; echo "ended with $?" >>/tmp/window.log; exit 1; }
  kill $pid' || fail "ombrix-find did not stay up: $(cat /tmp/window.log)"

# Purged, the four leave nothing of theirs.
ours="libombrix0 libombrix-dev ombrix ombrix-find"
# shellcheck disable=SC2086 # the names are words
for p in $ours; do dpkg -L "$p"; done | sort -u >/tmp/ours.list
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq $ours >/tmp/purge.log 2>&1 || { cat /tmp/purge.log >&2; exit 1; }
while read -r f; do
  if [ -e "$f" ] && [ ! -d "$f" ]; then fail "left after purging: $f"; fi
done </tmp/ours.list
left=$(find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /debs -o -path /examples -o -path /tmp \) -prune \
  -o -iname '*ombrix*' -print)
[ -z "$left" ] || fail "left after purging: $left"
exit $failed
CHECK

# A mount namespace of its own keeps the mounts from the host; the
# package cache is the build tree's.
unshare -m --propagation private bash -c '
  r=$1 archives=$2
  mount -t proc proc "$r/proc" && mount --bind /dev "$r/dev" && mount -t tmpfs tmpfs "$r/tmp" &&
    mount --bind "$archives" "$r/var/cache/apt/archives" || exit 77
  chroot "$r" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 bash /check.sh </dev/null
' _ "$root" "$cache/archives"
