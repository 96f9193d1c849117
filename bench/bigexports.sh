#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The largest export tables the readers take, in a crafted shared object of
# 16,777,215 exports (402 MB) and a sparse DLL whose tables claim 2^32-1
# names: `ombrix info` in both forms, each within 300 MB of peak memory and
# 5 s; and, given an X display, the Item Details window on each, opened
# within 2 s and holding nothing of the table once closed.
#   OMBRIX_BUILD       the build tree (default build)
#   OMBRIX_BENCH_WORK  where the files live (default /tmp/ombrix-bench-exports)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OMBRIX_BUILD:-build}
work=${OMBRIX_BENCH_WORK:-/tmp/ombrix-bench-exports}
targets=(ombrix-cli ombrix-makeelf ombrix-makepe)
[ -n "${DISPLAY:-}" ] && targets+=(details_bench)
cmake --build "$build" --target "${targets[@]}" >/dev/null
command -v /usr/bin/time >/dev/null || { echo "missing: /usr/bin/time" >&2; exit 1; }

mkdir -p "$work"
[ -e "$work/exports.so" ] || "$build/bench/ombrix-makeelf" 16777215 "$work/exports.so"
[ -e "$work/claim.dll" ] || "$build/bench/ombrix-makepe" claim "$work/claim.dll"

echo "load average before: $(cat /proc/loadavg)"
bad=0
for file in exports.so claim.dll; do
  for form in --json --text; do
    stats=$(/usr/bin/time -f '%e %M' "$build/tools/ombrix" info "$form" "$work/$file" 2>&1 >/dev/null | tail -1)
    read -r seconds kib <<<"$stats"
    mb=$((kib / 1024))
    verdict=ok
    if [ "$mb" -gt 300 ] || awk -v s="$seconds" 'BEGIN { exit !(s > 5) }'; then
      verdict=MISSED
      bad=1
    fi
    printf 'info %-6s %-10s %6.2f s  %4d MB peak  (targets <= 5 s, <= 300 MB)  %s\n' "$form" "$file" "$seconds" "$mb" "$verdict"
  done
done
if [ -n "${DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
  for file in exports.so claim.dll; do
    summary=$("$build/bench/details_bench" "$work/$file" 3 2>/dev/null | tail -1)
    # "median M ms, max X ms, max extra E KiB, max kept K KiB"
    read -r median kept <<<"$(awk '{ print $2, $(NF-1) }' <<<"$summary")"
    verdict=ok
    if [ "$median" -gt 2000 ] || [ "$kept" -gt 32768 ]; then
      verdict=MISSED
      bad=1
    fi
    printf 'Item Details %-10s %s  (targets: median <= 2000 ms, kept <= 32768 KiB)  %s\n' "$file" "$summary" "$verdict"
  done
else
  echo "no X display: Item Details not measured"
fi
echo "load average after: $(cat /proc/loadavg)"
exit "$bad"
