#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the index buys: `ombrix find --index` beside the same search without
# it and beside plocate, on the local drives ('*.conf' below /) and on the
# 1,000,000-file tree (one name), with a warm cache and a cold one; what
# keeping it costs: `ombrix index` of the tree beside `updatedb`, and a
# refresh after 1,000 changes beside a full build; and its size beside
# plocate's database. Each case is one hyperfine run, so the ratios hold on a
# busy machine; the load average is printed before and after.
#   OMBRIX_BUILD        the build tree (default build)
#   OMBRIX_INDEX_TREE   the tree, made once and changed only for a moment
#                       (default /tmp/ombrix-index-tree)
#   OMBRIX_INDEX_ROOTS  the folders that stand for the local drives
#                       (default /; give a few when / holds what is not to
#                       be walked, such as the mounts of a sandbox)
#   OMBRIX_BENCH_RUNS   runs of each command (default 10)
#   OMBRIX_BENCH_COLD_RUNS  runs of each command with a cold cache (default 3)
#   OMBRIX_BENCH_COLD   0 leaves out the cold runs, which need root to drop
#                       the caches (echo 3 > /proc/sys/vm/drop_caches) and
#                       slow down everything else on the machine meanwhile
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OMBRIX_BUILD:-build}
bin=$(realpath "$build/tools/ombrix")
maketree=$build/bench/ombrix-maketree
statxfloor=$build/bench/ombrix-statxfloor
tree=${OMBRIX_INDEX_TREE:-/tmp/ombrix-index-tree}
read -r -a roots <<<"${OMBRIX_INDEX_ROOTS:-/}"
runs=${OMBRIX_BENCH_RUNS:-10}
coldRuns=${OMBRIX_BENCH_COLD_RUNS:-3}
cold=${OMBRIX_BENCH_COLD:-1}
[ "$(id -u)" -eq 0 ] || cold=0

cmake --build "$build" --target ombrix-cli ombrix-maketree ombrix-statxfloor >/dev/null
for tool in hyperfine plocate updatedb python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt install hyperfine plocate)" >&2; exit 1; }
done
if [ ! -e "$tree/.complete" ]; then
  echo "Making the tree in $tree (once)..."
  rm -rf "$tree" && "$maketree" "$tree" && : > "$tree/.complete"
  # Folders changed within two seconds are not kept in an index yet.
  sleep 2.1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrix-index-bench.XXXXXX")
changes=$work/changes.py
trap 'python3 "$changes" "$tree" undo >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
# The index of this run, and plocate's databases of the same folders: one
# for each root, searched together. updatedb keeps off network and pseudo
# file systems by its configuration, and here prunes no path, so that it
# holds what the index holds; plocate is asked with -i, as ombrix matches,
# and -b for a name alone.
export XDG_CACHE_HOME=$work/cache
treedb=$work/tree.plocate.db
updatedb_tree="updatedb -l 0 -U $tree -o $treedb --prunepaths= --prunenames="
rootdbs=()
for root in "${roots[@]}"; do rootdbs+=("$work/root${#rootdbs[@]}.plocate.db"); done
rootdb=$(IFS=:; echo "${rootdbs[*]}")

# 1,000 changes: a file made in each of 1,000 folders, or taken away again.
cat >"$changes" <<'PY'
import os, sys
tree, action = sys.argv[1], sys.argv[2]
folders = []
for root, dirs, files in os.walk(tree):
    dirs.sort()
    folders.append(root)
    if len(folders) == 1000:
        break
marker = os.path.join(tree, ".changed")
undo = action == "undo" or (action == "toggle" and os.path.exists(marker))
for folder in folders:
    path = os.path.join(folder, "ombrix-bench-change")
    if undo:
        if os.path.exists(path):
            os.unlink(path)
    else:
        open(path, "w").close()
if undo:
    if os.path.exists(marker):
        os.unlink(marker)
else:
    open(marker, "w").close()
PY

json=$work/json
mkdir -p "$json"
bench() {  # bench NAME [--runs N] [--prepare CMD] NAME=COMMAND...
  local name=$1; shift
  local args=() n=$runs warmup=2
  if [ "$1" = --runs ]; then n=$2; warmup=0; shift 2; fi
  if [ "$1" = --prepare ]; then args+=(--prepare "$2"); shift 2; fi
  while [ $# -gt 0 ]; do args+=(-n "$1" "$2"); shift 2; done
  # A search may meet folders that vanish while it runs (a busy /tmp): it
  # then says so and exits with 1.
  hyperfine -N -i --warmup "$warmup" --runs "$n" --export-json "$json/$name.json" "${args[@]}" >/dev/null 2>&1
}
# hyperfine runs these without a shell (-N), as it runs the commands.
drop="sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'"

echo "load average before: $(cat /proc/loadavg)"
echo "Indexing / and the tree, and making plocate's databases of both..."
for i in "${!roots[@]}"; do updatedb -l 0 -U "${roots[$i]}" -o "${rootdbs[$i]}" --prunepaths= --prunenames=; done
$updatedb_tree
# Folders that vanish while they are read (a busy /tmp) are reported, and
# make the exit status 1: no reason to stop here.
"$bin" index "${roots[@]}" "$tree" || true

find_root="$bin find -s -l '*.conf' ${roots[*]}"
find_tree="$bin find -s file07.cfg $tree"
bench root live "$find_root" index "$bin find -s -l --index '*.conf' ${roots[*]}" plocate "plocate -d $rootdb -i '*.conf'"
bench tree live "$find_tree" index "$bin find -s --index file07.cfg $tree" plocate "plocate -d $treedb -b file07.cfg"
# The floor times itself, past reading the tree; the median of its runs.
floor() {  # floor NAME FOLDER...
  local name=$1; shift
  for _ in $(seq "$runs"); do "$statxfloor" "$(nproc)" parent "$@" | awk '{print $(NF-1) / 1000}'; done |
    sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}' >"$json/$name.floor"
}
floor root "${roots[@]}"
floor tree "$tree"
if [ "$cold" = 1 ]; then
  bench rootcold --runs "$coldRuns" --prepare "$drop" live "$find_root" index "$bin find -s -l --index '*.conf' ${roots[*]}" \
    plocate "plocate -d $rootdb -i '*.conf'"
  bench treecold --runs "$coldRuns" --prepare "$drop" live "$find_tree" index "$bin find -s --index file07.cfg $tree" \
    plocate "plocate -d $treedb -b file07.cfg"
fi
# A full build of the tree alone, without an index to take folders from.
bench build --prepare "rm -rf $XDG_CACHE_HOME/ombrix $treedb" index "$bin index $tree" updatedb "$updatedb_tree"
"$bin" index "$tree"
sleep 2.1
# Each run comes after 1,000 changes, settled, since the index before it.
bench refresh --prepare "sh -c 'python3 $changes $tree toggle && sleep 2.1'" refresh "$bin index $tree"
bench full --prepare "rm -rf $XDG_CACHE_HOME/ombrix" full "$bin index $tree"
python3 "$changes" "$tree" undo
echo "load average after: $(cat /proc/loadavg)"

"$bin" index "${roots[@]}" || true
rootIndex=$(du -cb "$XDG_CACHE_HOME"/ombrix/*.index | tail -1 | cut -f1)
# Searched in pages, never loaded whole: the search's peak memory beside the
# size of the index it reads, and beside the same search without it.
peak() { { /usr/bin/time -v "$@" 2>&1 >/dev/null || true; } | awk -F': ' '/Maximum resident/ {print $2}'; }
rssIndex=$(peak "$bin" find -s -l --index '*.conf' "${roots[@]}")
rssLive=$(peak "$bin" find -s -l '*.conf' "${roots[@]}")
"$bin" index "$tree"
treeIndex=$(du -cb "$XDG_CACHE_HOME"/ombrix/*.index | tail -1 | cut -f1)
$updatedb_tree
python3 - "$json" "$cold" "$rootIndex" "$(du -cb "${rootdbs[@]}" | tail -1 | cut -f1)" "$treeIndex" "$(stat -c %s "$treedb")" \
  "$rssIndex" "$rssLive" <<'PY'
import json, os, sys
d, cold = sys.argv[1], sys.argv[2] == "1"
rootIndex, rootDb, treeIndex, treeDb, rssIndex, rssLive = map(int, sys.argv[3:9])
def means(name):
    return {x["command"]: x["mean"] for x in json.load(open(os.path.join(d, name + ".json")))["results"]}
def row(case, a, b, what, target=None):
    verdict = "" if target is None else f"(target <= {target})  {'ok' if a / b <= target else 'MISSED'}"
    print(f"{case:<40} {what:<20} {a / b:6.3f}  {verdict:<26} [{a*1000:.1f} ms vs {b*1000:.1f} ms]")
for name, case, target in (("root", "'*.conf', local drives, warm", 0.15), ("tree", "one name in the 1M tree, warm", 0.1),
                           ("rootcold", "'*.conf', local drives, cold", None), ("treecold", "one name in the 1M tree, cold", None)):
    if name.endswith("cold") and not cold:
        continue
    r = means(name)
    row(case, r["index"], r["live"], "index/live", target)
    row("", r["plocate"], r["live"], "plocate/live")
    if os.path.exists(os.path.join(d, name + ".floor")):
        row("", float(open(os.path.join(d, name + ".floor")).read()), r["live"], "statx floor/live")
r = means("build")
row("ombrix index of the 1M tree", r["index"], r["updatedb"], "index/updatedb", 1.0)
row("refresh after 1,000 changes", means("refresh")["refresh"], means("full")["full"], "refresh/full build", 0.2)
print(f"{'index of the local drives':<40} {'size/plocate db':<20} {rootIndex / rootDb:6.2f}  [{rootIndex/1e6:.1f} MB vs {rootDb/1e6:.1f} MB]")
print(f"{'index of the 1M tree':<40} {'size/plocate db':<20} {treeIndex / treeDb:6.2f}  [{treeIndex/1e6:.1f} MB vs {treeDb/1e6:.1f} MB]")
print(f"{'peak RSS, local drives, --index':<40} {'MB':<20} {rssIndex/1024:6.1f}  [without the index {rssLive/1024:.1f} MB; the index {rootIndex/1e6:.1f} MB]")
PY
