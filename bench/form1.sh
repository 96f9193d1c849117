#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The search window end to end: from the Search click to the return of the
# search run, over the benchmark tree of 1,000,000 files (250,000 matches),
# against `find -iname` on the same tree in the same run. Checks that the
# time is at most 0.3 times find's, that four times the matches take at most
# 4.5 times as long, that 1,000,000 matches ('*') keep peak RSS under
# 200 MB, and that the last count shown is "Found 250000 file(s).".
#   OMBRIX_BUILD       build folder (default build)
#   OMBRIX_BENCH_TREE  the big tree (default /tmp/ombrix-bench-tree); the
#                      quarter tree lives beside it, with suffix -quarter
#   ROUNDS             runs per measurement (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OMBRIX_BUILD:-build}
tree=${OMBRIX_BENCH_TREE:-/tmp/ombrix-bench-tree}
quarter=$tree-quarter
rounds=${ROUNDS:-7}
driver=$build/bench/form1_bench
maketree=$build/bench/ombrix-maketree

cmake --build "$build" --target form1_bench ombrix-maketree >/dev/null
for tool in hyperfine find /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

. bench/display.sh
ombrix_start_display
trap ombrix_stop_display EXIT
export QT_QPA_PLATFORM=xcb

make_tree() {  # make_tree DIR FOLDERS
  if [ ! -e "$1/.complete" ]; then
    echo "Making $2 folders in $1 (once)..."
    rm -rf "$1"
    "$maketree" "$1" --folders "$2"
    : > "$1/.complete"
  fi
}
make_tree "$tree" 50000
make_tree "$quarter" 12500

# run DIR [PATTERN]: prints "MS RSS_KB COUNT_TEXT" for one search of DIR.
run() {
  local out
  out=$(mktemp)
  /usr/bin/time -f '%M' -o "$out.rss" "$driver" "${2:-*.txt}" "$1" --subfolders >"$out" 2>/dev/null
  echo "$(awk '/^ms /{print $2}' "$out") $(tail -1 "$out.rss") $(sed -n 's/^count //p' "$out")"
  rm -f "$out" "$out.rss"
}

# Warm caches for every contender.
run "$tree" >/dev/null
run "$quarter" >/dev/null
json=$(mktemp)
trap 'rm -f "$json"; ombrix_stop_display' EXIT
hyperfine --warmup 1 --runs "$rounds" --export-json "$json" -n find "find $tree -iname '*.txt' > /dev/null" >/dev/null
# Alternating the two trees lets both see the same load on a shared machine.
big=
small=
for _ in $(seq "$rounds"); do
  big+="$(run "$tree")"$'\n'
  small+="$(run "$quarter")"$'\n'
done

million=$(run "$tree" '*')
echo "load average: $(cat /proc/loadavg)"

python3 - "$json" "$big" "$small" "$million" <<'PY'
import json, statistics, sys
find_ms = json.load(open(sys.argv[1]))["results"][0]["mean"] * 1000
def parse(text):
    rows = [line.split(" ", 2) for line in text.strip().splitlines()]
    return [float(r[0]) for r in rows], [int(r[1]) for r in rows], [r[2] for r in rows]
big_ms, big_rss, big_count = parse(sys.argv[2])
small_ms, _, small_count = parse(sys.argv[3])
b, s = statistics.median(big_ms), statistics.median(small_ms)
rss_mb = max(big_rss) / 1024
million_ms, million_rss, million_count = parse(sys.argv[4])
ok = True
def check(label, value, limit, fmt):
    global ok
    good = value <= limit
    ok &= good
    print(f"{label:34} {fmt.format(value):>10}  (target <= {fmt.format(limit)}) {'ok' if good else 'MISSED'}")
print(f"search window, 250,000 matches: median {b:.0f} ms over {len(big_ms)} runs ({', '.join(f'{x:.0f}' for x in big_ms)})")
print(f"search window,  62,500 matches: median {s:.0f} ms")
print(f"find -iname, same tree:         mean {find_ms:.0f} ms")
print(f"search window, 1,000,000 matches: {million_ms[0]:.0f} ms, {million_count[0]}")
check("window / find", b / find_ms, 0.3, "{:.2f}")
check("250,000 / 62,500 matches, time", b / s, 4.5, "{:.2f}")
check("peak RSS, 250,000 matches, MB", rss_mb, 200, "{:.0f}")
check("peak RSS, 1,000,000 matches, MB", million_rss[0] / 1024, 200, "{:.0f}")
counts = set(big_count)
good = counts == {"Found 250000 file(s)."}
ok &= good
print(f"last count shown: {' / '.join(sorted(counts))}  {'ok' if good else 'MISSED'}")
print(f"quarter tree count: {' / '.join(sorted(set(small_count)))}")
sys.exit(0 if ok else 1)
PY
