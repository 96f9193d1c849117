#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times reading every export name of the largest library on the machine
# (libLLVM-14.so.1 where it is installed) against `nm -D --defined-only` in
# one hyperfine run, checks that both list the same names, and reports what
# the export table costs a name beyond the name's text. Then reads crafted
# DLLs: 1,000,000 names in 65,535 sections against the same names in one,
# and a sparse 256 MiB DLL whose tables claim 2^32-1 names, with its time
# and peak memory.
#   OMBRIX_BUILD  the build folder (default build)
#   OMBRIX_LIB    the library to read (default: libLLVM-14, else the largest .so)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OMBRIX_BUILD:-build}
bin=$build/bench/ombrix-exports
cmake --build "$build" --target ombrix-exports ombrix-makepe >/dev/null
for tool in hyperfine nm /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

lib=${OMBRIX_LIB:-/usr/lib/llvm-14/lib/libLLVM-14.so.1}
if [ ! -e "$lib" ]; then
  lib=$(find /usr/lib /lib -name '*.so*' -type f -printf '%s %p\n' 2>/dev/null | sort -n | tail -n 1 | cut -d' ' -f2-)
fi
lib=$(readlink -f "$lib")
echo "Load average: $(cat /proc/loadavg)"
echo "Library: $lib ($(stat -c %s "$lib") bytes)"

names=$(mktemp) json=$(mktemp) crafted=$(mktemp -d)
trap 'rm -rf "$names" "$json" "$crafted"' EXIT
nm -D --defined-only --no-sort --without-symbol-versions "$lib" | sed 's/^[^ ]* . //' >"$names"
if ! "$bin" "$lib" | cmp -s - "$names"; then
  echo "ombrix-exports and nm disagree on $lib" >&2
  exit 1
fi
echo "Names: $(wc -l <"$names"), the same from both"

# Ratios taken on a busy machine say less: show how busy it was.
echo "load average: $(cat /proc/loadavg)"
hyperfine --warmup 3 --runs 30 --export-json "$json" \
  -n ombrix "$bin '$lib'" \
  -n nm "nm -D --defined-only '$lib'"
python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"ombrix/nm = {r['ombrix'] / r['nm']:.2f}  (target <= 1.00)")
PY

"$bin" --memory "$lib" | tee /dev/stderr | awk '{ for (i = 1; i <= NF; i++) if ($i == "bytes" && $(i+1) == "a") per = $(i-1) }
  END { printf "bytes a name beyond its text = %s  (target <= 40)\n", per; exit per > 40 }'

makepe=$build/bench/ombrix-makepe
"$makepe" sections 65535 1000000 "$crafted/many.dll"
"$makepe" sections 1 1000000 "$crafted/one.dll"
"$makepe" claim "$crafted/claim.dll"
for dll in many one claim; do echo "$dll.dll: $("$bin" --count "$crafted/$dll.dll")"; done
hyperfine --warmup 2 --runs 10 --export-json "$json" \
  -n many "$bin --count '$crafted/many.dll'" \
  -n one "$bin --count '$crafted/one.dll'" \
  -n claim "$bin --count '$crafted/claim.dll'"
python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"65535 sections/1 section = {r['many'] / r['one']:.2f}  (target <= 2.00)")
print(f"claim of 2^32-1 names = {r['claim'] * 1000:.0f} ms, {r['claim'] / r['one']:.1f} x 1,000,000 names in one section  (target < 1000 ms)")
PY
rss=$(/usr/bin/time -v "$bin" --count "$crafted/claim.dll" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
echo "claim of 2^32-1 names: peak RSS = $((rss / 1024)) MB  (target <= 256 MB)"
echo "Load average: $(cat /proc/loadavg)"
