#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How close `ombrix find` comes to the disk's own limit: each case runs in
# one hyperfine run beside the plainest parallel getdents walk
# (ombrix-floor) and GNU find or fd, and prints the ratios with the targets.
#   OMBRIX_BUILD       the build tree (default build)
#   OMBRIX_BENCH_TREE  the 1,000,000-file tree of bench/find.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OMBRIX_BUILD:-build}
bin=$build/tools/ombrix
floor=$build/bench/ombrix-floor
maketree=$build/bench/ombrix-maketree
tree=${OMBRIX_BENCH_TREE:-/tmp/ombrix-bench-tree}
work=${OMBRIX_BENCH_WORK:-/tmp/ombrix-bench-walk}
runs=${OMBRIX_BENCH_RUNS:-10}

cmake --build "$build" --target ombrix-cli ombrix-maketree ombrix-floor >/dev/null
for tool in hyperfine find fdfind taskset /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
if [ ! -e "$tree/.complete" ]; then
  echo "Making the tree in $tree (once)..."
  rm -rf "$tree" && "$maketree" "$tree" && : > "$tree/.complete"
fi
mkdir -p "$work"
if [ ! -e "$work/chain/.complete" ]; then
  echo "Making a chain of 3,000 nested folders (once)..."
  rm -rf "$work/chain"
  python3 - "$work/chain" <<'PY'
import os, sys
root = sys.argv[1]
os.mkdir(root)
fd = os.open(root, os.O_RDONLY)
for i in range(3000):
    open(f"f{i}.txt", "w", opener=lambda p, f: os.open(p, f, dir_fd=fd)).close()
    os.mkdir("d", dir_fd=fd)
    nxt = os.open("d", os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = nxt
os.close(fd)
PY
  : > "$work/chain/.complete"
fi
if [ ! -e "$work/wide/.complete" ]; then
  echo "Making one folder of 300,000 files (once)..."
  rm -rf "$work/wide" && mkdir -p "$work/wide"
  python3 -c "
import os, sys
d = sys.argv[1]
for i in range(300000):
    os.close(os.open(os.path.join(d, f'file{i}' + ('.txt' if i % 4 == 0 else '.dat')), os.O_CREAT | os.O_WRONLY, 0o644))
" "$work/wide"
  : > "$work/wide/.complete"
fi

# The threads ombrix walks with here: the CPUs it may use, at most 9.
threads() { local n; n=$("$@" nproc); [ "$n" -gt 9 ] && n=9; echo "$n"; }
all=$(threads)
two=$(threads taskset -c 0,1)

json=$(mktemp -d)
trap 'rm -rf "$json"' EXIT
bench() {  # bench NAME COMMAND... (name=command pairs)
  local name=$1; shift
  local args=()
  while [ $# -gt 0 ]; do args+=(-n "$1" "$2"); shift 2; done
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$json/$name.json" "${args[@]}" >/dev/null
}
echo "load average before: $(cat /proc/loadavg)"
bench all ombrix "$bin find '*.txt' $tree --subfolders" floor "$floor $all .txt $tree" find "find $tree -iname '*.txt'"
bench two ombrix "taskset -c 0,1 $bin find '*.txt' $tree --subfolders" floor "taskset -c 0,1 $floor $two .txt $tree" \
  find "taskset -c 0,1 find $tree -iname '*.txt'"
bench chain ombrix "$bin find '*.txt' $work/chain --subfolders" find "find $work/chain -iname '*.txt'"
bench wide ombrix "$bin find '*.txt' $work/wide" floor "$floor $all .txt $work/wide"
bench usr ombrix "$bin find '*.h' /usr --subfolders" fd "fdfind -u -g '*.h' /usr"
echo "load average after: $(cat /proc/loadavg)"

rss=$(/usr/bin/time -v "$bin" find '*' "$tree" --subfolders 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')

python3 - "$json" "$all" "$two" "$((rss / 1024))" <<'PY'
import json, sys, os
d, allThreads, twoThreads, rss = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
def means(name):
    return {x["command"]: x["mean"] for x in json.load(open(os.path.join(d, name + ".json")))["results"]}
def row(case, a, b, ratioName, target, r):
    ok = "ok" if a / b <= target else "MISSED"
    print(f"{case:<34} {ratioName:<22} {a / b:5.2f}  (target <= {target})  {ok}   [{a*1000:.0f} ms vs {b*1000:.0f} ms]")
r = means("all")
row(f"1M tree, {allThreads} threads", r["ombrix"], r["floor"], f"ombrix/floor{allThreads}", 1.5, r)
row("", r["ombrix"], r["find"], "ombrix/find", 0.2, r)
r = means("two")
row("1M tree, taskset -c 0,1", r["ombrix"], r["floor"], f"ombrix/floor{twoThreads}", 1.2, r)
row("", r["ombrix"], r["find"], "ombrix/find", 0.5, r)
r = means("chain")
row("chain of 3,000 folders", r["ombrix"], r["find"], "ombrix/find", 0.6, r)
r = means("wide")
row("one folder of 300,000 files", r["ombrix"], r["floor"], f"ombrix/floor{allThreads}", 1.2, r)
r = means("usr")
row("/usr, '*.h'", r["ombrix"], r["fd"], "ombrix/fd", 0.5, r)
print(f"{'peak RSS, 1M matches':<34} {'ombrix find':<22} {rss} MB (target < 30 MB)  {'ok' if rss < 30 else 'MISSED'}")
PY
