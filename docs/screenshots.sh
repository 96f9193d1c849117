#!/bin/sh
# SPDX-License-Identifier: MIT
# Takes the README's pictures, docs/form1.png and docs/details.png, from
# the program's own windows: builds the driver (tests/dialogs/screenshots/)
# against the program's code, starts a private X server and in it searches
# for *.h in /usr/include/linux with subfolders, then opens the details of
# the system's zlib through Get Info.
#
#   docs/screenshots.sh [BUILD_DIR]      (default: build)
#
# Whatever the machine and the user's settings, the pictures come out the
# same for the same program and the same files: a 96 dpi screen, US English,
# UTC, the Fusion style, only the DejaVu faces (fonts-dejavu-core and
# -extra), and a fresh home folder, so that no desktop setting, other font
# or remembered dialog state gets in. What they show of the files (zlib's
# times, the headers found) is this system's.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac

# The driver is built with the tests.
if [ ! -f "$build/CMakeCache.txt" ] || ! grep -q '^OMBRIX_BUILD_TESTS:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBRIX_BUILD_TESTS=ON
fi
cmake --build "$build" --target ombrix-screenshots

fonts=/usr/share/fonts/truetype/dejavu
if [ ! -f "$fonts/DejaVuSansCondensed.ttf" ]; then
  echo "docs/screenshots.sh: the DejaVu faces are missing: install fonts-dejavu-core and fonts-dejavu-extra" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrix-screenshots.XXXXXX")
chmod 0700 "$work"
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir "$work/home" "$work/fontcache"
cat >"$work/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$fonts</dir>
  <cachedir>$work/fontcache</cachedir>
</fontconfig>
EOF

# The first free display from :90 up.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x1024x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
tries=0
until [ -e "/tmp/.X11-unix/X$n" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then echo "Xvfb did not start" >&2; exit 1; fi
  sleep 0.1
done

env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work" DISPLAY=":$n" QT_QPA_PLATFORM=xcb \
  LC_ALL=en_US.UTF-8 TZ=UTC FONTCONFIG_FILE="$work/fonts.conf" QT_STYLE_OVERRIDE=Fusion \
  "$build/tests/dialogs/ombrix-screenshots" "$root/docs"
