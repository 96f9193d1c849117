#!/bin/sh
# SPDX-License-Identifier: MIT
# Takes the README's pictures, docs/form1.png and docs/details.png: builds
# the driver, starts a private X server, searches for *.h in
# /usr/include/linux with subfolders and opens the details of the system's
# zlib through Get Info.
#
#   docs/screenshots.sh [BUILD_DIR]      (default: build)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target ombrix-screenshots

# The first free display from :90 up.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT INT TERM
tries=0
until [ -e "/tmp/.X11-unix/X$n" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then echo "Xvfb did not start" >&2; exit 1; fi
  sleep 0.1
done

# US English number and date formats, whatever this machine's locale.
env -u LC_ALL -u LC_NUMERIC -u LC_TIME LANG=en_US.UTF-8 DISPLAY=":$n" QT_QPA_PLATFORM=xcb \
  "$build/tests/dialogs/ombrix-screenshots" "$root/docs"
