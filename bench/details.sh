#!/bin/sh
# SPDX-License-Identifier: MIT
# From the double-click on a result row to the details window shown with
# every export name listed, for the largest library at hand. Limits: 150 ms
# and 20 MiB of extra peak memory, per round.
# usage: bench/details.sh [BUILD_DIR] [FILE]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
file=${2:-}
if [ -z "$file" ]; then
  for candidate in /usr/lib/x86_64-linux-gnu/libLLVM-14.so.1 /usr/lib/*/libLLVM*.so.* /usr/lib/libLLVM*.so*; do
    if [ -f "$candidate" ]; then file=$candidate; break; fi
  done
fi
if [ -z "$file" ]; then
  file=$(find /usr/lib -name '*.so*' -type f -printf '%s %p\n' 2>/dev/null | sort -n | tail -1 | cut -d' ' -f2)
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "details.sh needs an X display (set DISPLAY, e.g. to an Xvfb)" >&2
  exit 2
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
cmake --build "$build" --target details_bench >/dev/null
echo "file: $file ($(stat -c %s "$file") bytes)"
out=$("$build/bench/details_bench" "$file" 10)
echo "$out"
echo "$out" | awk '
  /^round/ { ms = $3 + 0; kib = $6 + 0
             if (ms > 150) { print "over 150 ms: " $0; bad = 1 }
             if (kib > 20480) { print "over 20 MiB: " $0; bad = 1 } }
  END { exit bad }'
