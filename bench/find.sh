#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times `ombrix find` against GNU find and fd on a tree of 1,000,000 files in
# 50,000 folders, made once and reused, and reports the ratios and ombrix's
# peak memory.
#   OMBRIX_BIN         the ombrix executable (default build/tools/ombrix)
#   OMBRIX_BENCH_TREE  where the tree lives (default /tmp/ombrix-bench-tree)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OMBRIX_BUILD:-build}
bin=${OMBRIX_BIN:-$build/tools/ombrix}
maketree=${OMBRIX_MAKETREE:-$build/bench/ombrix-maketree}
tree=${OMBRIX_BENCH_TREE:-/tmp/ombrix-bench-tree}

if [ ! -x "$bin" ] || [ ! -x "$maketree" ]; then
  cmake --build "$build" --target ombrix-cli ombrix-maketree
fi
for tool in hyperfine find fdfind /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

if [ ! -e "$tree/.complete" ]; then
  echo "Making the tree in $tree (once)..."
  rm -rf "$tree"
  "$maketree" "$tree"
  : > "$tree/.complete"
fi

json=$(mktemp)
trap 'rm -f "$json"' EXIT
# Ratios taken on a busy machine say less: show how busy it was.
echo "load average: $(cat /proc/loadavg)"
hyperfine --warmup 2 --runs 10 --export-json "$json" \
  -n ombrix "$bin find '*.txt' $tree --subfolders > /dev/null" \
  -n find "find $tree -iname '*.txt' > /dev/null" \
  -n fd "fdfind -u -g '*.txt' $tree > /dev/null"

python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"ombrix/find = {r['ombrix'] / r['find']:.2f}  (target <= 0.60)")
print(f"ombrix/fd   = {r['ombrix'] / r['fd']:.2f}  (target <= 0.60)")
PY

rss=$(/usr/bin/time -v "$bin" find '*.txt' "$tree" --subfolders 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
echo "ombrix peak RSS = $((rss / 1024)) MB  (target <= 200 MB)"
