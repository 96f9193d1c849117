#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The filters of `ombrix find` against the tools people answer the same
# questions with, each case in one hyperfine run, with the ratios and their
# targets and the load average:
#   - which library exports png_read_info: --exports against scanelf
#     (pax-utils) and a parallel loop of nm -D over the same folder;
#   - files over a megabyte changed in the last 30 days: against fd;
#   - the suffix fast path, '*.txt' on the 1,000,000-file tree of
#     bench/find.sh, against a baseline ombrix (OMBRIX_BASELINE, say a
#     build of the main branch), when one is given: names as people type
#     them must cost ASCII names nothing.
#   OMBRIX_BUILD       the build tree (default build)
#   OMBRIX_BASELINE    an ombrix executable to compare '*.txt' with
#   OMBRIX_BENCH_TREE  the 1,000,000-file tree (default /tmp/ombrix-bench-tree)
#   OMBRIX_LIBRARIES   the library folder (default /usr/lib/x86_64-linux-gnu)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OMBRIX_BUILD:-build}
bin=$build/tools/ombrix
maketree=$build/bench/ombrix-maketree
tree=${OMBRIX_BENCH_TREE:-/tmp/ombrix-bench-tree}
libraries=${OMBRIX_LIBRARIES:-/usr/lib/x86_64-linux-gnu}
baseline=${OMBRIX_BASELINE:-}
runs=${OMBRIX_BENCH_RUNS:-10}

cmake --build "$build" --target ombrix-cli ombrix-maketree >/dev/null
for tool in hyperfine scanelf nm xargs fdfind python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (pax-utils for scanelf, fd-find for fdfind)" >&2; exit 1; }
done
ls "$libraries"/libpng16.so.* >/dev/null 2>&1 || echo "note: no libpng in $libraries (apt install libpng16-16)" >&2

json=$(mktemp)
trap 'rm -f "$json"' EXIT
# The mean of each command of the last run, by name.
ratio() {
  python3 - "$json" "$1" "$2" "$3" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
a, b, target = sys.argv[2], sys.argv[3], float(sys.argv[4])
value = r[a] / r[b]
print(f"{a}/{b} = {value:.2f}  (target <= {target:.2f}){'' if value <= target else '  MISSED'}")
PY
}

echo "load average: $(cat /proc/loadavg)"
nm_loop="find $libraries -type f -name '*.so*' -print0 | xargs -0 -r -P$(nproc) -n 16 nm -D --defined-only -A 2>/dev/null | grep -E ' png_read_info(@|\$)'"
hyperfine --warmup 2 --runs "$runs" --export-json "$json" \
  -n ombrix "$bin find -s --exports png_read_info $libraries > /dev/null" \
  -n scanelf "scanelf -qRs +png_read_info $libraries > /dev/null" \
  -n nm "$nm_loop > /dev/null"
ratio ombrix scanelf 0.3
ratio ombrix nm 0.5

echo "load average: $(cat /proc/loadavg)"
hyperfine --warmup 2 --runs "$runs" --export-json "$json" \
  -n ombrix "$bin find -s -t f -S +1M --changed-within 30d '*' /usr > /dev/null" \
  -n fd "fdfind -u -t f -S +1M --changed-within 30d . /usr > /dev/null"
ratio ombrix fd 0.5

if [ -n "$baseline" ]; then
  if [ ! -e "$tree/.complete" ]; then
    echo "Making the tree in $tree (once)..."
    rm -rf "$tree" && "$maketree" "$tree" && : > "$tree/.complete"
  fi
  echo "load average: $(cat /proc/loadavg)"
  hyperfine --warmup 2 --runs "$runs" --export-json "$json" \
    -n ombrix "$bin find -s '*.txt' $tree > /dev/null" \
    -n baseline "$baseline find -s '*.txt' $tree > /dev/null"
  ratio ombrix baseline 1.03
fi
echo "load average: $(cat /proc/loadavg)"
