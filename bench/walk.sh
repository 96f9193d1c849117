#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How close `ombrix find` comes to the disk's own limit: each case runs
# beside the plainest parallel getdents walks (ombrix-floor, sharing a
# stack or a queue of folders; the faster counts) and GNU find or fd, the
# commands taking turns run by run, and prints the ratios of their median
# times with the targets.
#   OMBRIX_BUILD          the build tree (default build)
#   OMBRIX_BENCH_TREE     the 1,000,000-file tree of bench/find.sh
#   OMBRIX_BENCH_WORK     where the chain and the wide folder are made
#   OMBRIX_BENCH_RUNS     runs of each command (default 10)
#   OMBRIX_BENCH_INTERLEAVE=0  each command's runs in one block, not taken
#                         in turns with the other commands of its case
#   OMBRIX_BENCH_BEFORE   another build's ombrix, measured beside this one
#   OMBRIX_BENCH_CASES    which cases run (default "txt chain wide all usr":
#                         '*.txt' on the tree, the chain, the wide folder,
#                         '*' and its futex calls, /usr)
#   OMBRIX_BENCH_CPUS     the CPU counts '*.txt' runs on (default "1 2 4 8 all")
#   OMBRIX_BENCH_FIRST_CPU  the first of the CPUs those runs pin to (default 0;
#                         another keeps clear of benchmarks pinned to CPU 0)
#   OMBRIX_BENCH_COLD=1   also the cold-cache cases (root: drops the page cache
#                         before every run, which slows everyone on the machine)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OMBRIX_BUILD:-build}
bin=$build/tools/ombrix
floor=$build/bench/ombrix-floor
maketree=$build/bench/ombrix-maketree
tree=${OMBRIX_BENCH_TREE:-/tmp/ombrix-bench-tree}
work=${OMBRIX_BENCH_WORK:-/tmp/ombrix-bench-walk}
runs=${OMBRIX_BENCH_RUNS:-10}
before=${OMBRIX_BENCH_BEFORE:-}
interleave=${OMBRIX_BENCH_INTERLEAVE:-1}
cold=${OMBRIX_BENCH_COLD:-0}
ncpu=$(nproc)
cpuCounts=${OMBRIX_BENCH_CPUS:-"1 2 4 8 all"}
cases=" ${OMBRIX_BENCH_CASES:-txt chain wide all usr} "
firstCpu=${OMBRIX_BENCH_FIRST_CPU:-0}

cmake --build "$build" --target ombrix-cli ombrix-maketree ombrix-floor ombrix-listmemory >/dev/null
for tool in hyperfine find fdfind taskset strace /usr/bin/time python3; do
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

json=$(mktemp -d)
trap 'rm -rf "$json"' EXIT
# bench NAME [--prepare COMMAND] NAME=COMMAND pairs; with a build to
# compare, each pair whose name starts with "ombrix" runs with it too.
# Interleaved (the default), each round runs every command once, starting
# one further along the list each round, so that a swing in the machine's
# load falls on all of them alike; in blocks, hyperfine runs all the runs of
# one command before the next.
bench() {
  local name=$1; shift
  local prepare=()
  if [ "${1:-}" = "--prepare" ]; then prepare=(--prepare "$2"); shift 2; fi
  local names=() cmds=()
  while [ $# -gt 0 ]; do
    names+=("$1"); cmds+=("$2")
    if [ -n "$before" ] && [[ $1 == ombrix* ]]; then names+=("before:$1"); cmds+=("${2//$bin/$before}"); fi
    shift 2
  done
  local warmup=(--warmup 2)
  [ ${#prepare[@]} -gt 0 ] && warmup=(--warmup 0)
  if [ "$interleave" != 1 ]; then
    local args=() i
    for i in "${!names[@]}"; do args+=(-n "${names[i]}" "${cmds[i]}"); done
    hyperfine -N "${prepare[@]}" "${warmup[@]}" --runs "$runs" --export-json "$json/$name.json" "${args[@]}" >/dev/null
    return
  fi
  local n=${#names[@]} r k i
  for ((r = 0; r < runs; r++)); do
    for ((k = 0; k < n; k++)); do
      i=$(((r + k) % n))
      [ "$r" -eq 0 ] || warmup=(--warmup 0)
      hyperfine -N "${prepare[@]}" "${warmup[@]}" --runs 1 --export-json "$json/$name.$r.$i.json" \
        -n "${names[i]}" "${cmds[i]}" >/dev/null
    done
  done
  python3 - "$json" "$name" <<'PY2'
import glob, json, os, statistics, sys
d, name = sys.argv[1], sys.argv[2]
times = {}
for f in sorted(glob.glob(os.path.join(d, name + ".*.*.json"))):
    for x in json.load(open(f))["results"]:
        times.setdefault(x["command"], []).extend(x["times"])
results = [{"command": c, "times": t, "mean": statistics.mean(t), "median": statistics.median(t)} for c, t in times.items()]
json.dump({"results": results}, open(os.path.join(d, name + ".json"), "w"))
PY2
}
runs() { [[ $cases == *" $1 "* ]]; }
pin() { [ "$1" = all ] && echo "" || echo "taskset -c $firstCpu-$((firstCpu + $1 - 1)) "; }
count() { [ "$1" = all ] && echo "$ncpu" || echo "$1"; }

echo "load average before: $(cat /proc/loadavg)"
if runs txt; then
  for c in $cpuCounts; do
    n=$(count "$c"); p=$(pin "$c")
    bench "txt$n" ombrix "$p$bin find -j $n '*.txt' $tree --subfolders" \
      stack "$p$floor $n .txt $tree" queue "$p$floor $n .txt $tree queue"
  done
  bench find find "find $tree -iname '*.txt'"
fi
runs chain && bench chain ombrix "$bin find '*.txt' $work/chain --subfolders" find "find $work/chain -iname '*.txt'"
# The floor lists the folder in one part; ombrix in parts where the
# filesystem lists in hash order, and in one with -j 1.
runs wide && bench wide ombrix "$bin find '*.txt' $work/wide" ombrix-j1 "$bin find -j 1 '*.txt' $work/wide" \
  stack "$floor 1 .txt $work/wide"
# Every name printed (to /dev/null): the walk's own thread is the bottleneck.
runs all && bench all ombrix-j2 "$bin find -j 2 '*' $tree -s" ombrix-j4 "$bin find -j 4 '*' $tree -s" \
  ombrix-default "$bin find '*' $tree -s" ombrix-jall "$bin find -j $ncpu '*' $tree -s" \
  stack "$floor $ncpu .txt $tree" queue "$floor $ncpu .txt $tree queue"
runs usr && bench usr ombrix "$bin find '*.h' /usr --subfolders" fd "fdfind -u -g '*.h' /usr"
if [ "$cold" = 1 ]; then
  drop="sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'"
  floors=()
  for n in 4 8 $ncpu 32; do floors+=("stack$n" "$floor $n .txt $tree" "queue$n" "$floor $n .txt $tree queue"); done
  bench cold --prepare "$drop" ombrix-default "$bin find '*.txt' $tree -s" "${floors[@]}"
fi
echo "load average after: $(cat /proc/loadavg)"

futex() {  # futex calls of one run of COMMAND...
  strace -f -c -e trace=futex -o "$json/strace" "$@" >/dev/null 2>&1 || true
  awk '$NF == "futex" {print $4}' "$json/strace"
}
if runs all; then
  futexStar=$(futex "$bin" find -j "$ncpu" '*' "$tree" -s)
  futexTxt=$(futex "$bin" find -j "$ncpu" '*.txt' "$tree" -s)
  futexFloor=$(futex "$floor" "$ncpu" .txt "$tree")
fi
list=$("$build/bench/ombrix-listmemory" '*' "$tree")
rss=$(/usr/bin/time -v "$bin" find '*' "$tree" --subfolders 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')

echo "file list, '*' on the 1M tree: $list  (target <= 100 beyond the paths)"
python3 - "$json" "$ncpu" "$((rss / 1024))" "$cpuCounts" "$cold" "${futexStar:-0}" "${futexTxt:-0}" "${futexFloor:-0}" <<'PY'
import json, sys, os
d, ncpu, rss, counts, cold = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4].split(), sys.argv[5] == "1"
futexStar, futexTxt, futexFloor = (int(x or 0) for x in sys.argv[6:9])
def means(name):  # the median: one run caught by a swing in load moves it least
    f = os.path.join(d, name + ".json")
    return {x["command"]: x["median"] for x in json.load(open(f))["results"]} if os.path.exists(f) else None
def row(case, a, b, ratioName, target, compare="<="):
    ok = "ok" if (a / b <= target if compare == "<=" else a / b < target) else "MISSED"
    print(f"{case:<34} {ratioName:<26} {a / b:5.2f}  (target {compare} {target})  {ok}   [{a*1000:.0f} ms vs {b*1000:.0f} ms]")
def beforeAfter(r):
    for k in sorted(r):
        if k.startswith("before:"):
            print(f"{'':<34} {k[7:] + ' before/after':<26} {r[k]*1000:.0f} ms -> {r[k[7:]]*1000:.0f} ms")
for c in counts if means("find") else []:
    n = ncpu if c == "all" else int(c)
    r = means(f"txt{n}")
    fl = min(r["stack"], r["queue"])
    target = 1.1 if n == 1 else 1.15 if n <= 4 else 1.2
    row(f"1M tree '*.txt', {n} CPUs", r["ombrix"], fl, f"ombrix -j {n}/floor", target)
    beforeAfter(r)
if "all" in counts and means("find"):
    row("", means(f"txt{ncpu}")["ombrix"], means("find")["find"], "ombrix/find", 0.2)
if r := means("chain"):
    row("chain of 3,000 folders", r["ombrix"], r["find"], "ombrix/find", 0.5)
    beforeAfter(r)
if r := means("wide"):
    row("one folder of 300,000 files", r["ombrix"], r["stack"], "ombrix/floor", 1.15)
    print(f"{'':<34} {'ombrix -j 1/floor':<26} {r['ombrix-j1'] / r['stack']:5.2f}  (in one part, no target)"
          f"   [{r['ombrix-j1']*1000:.0f} ms]")
    beforeAfter(r)
if r := means("all"):
    fl = min(r["stack"], r["queue"])
    print(f"'*' to /dev/null: -j 2 {r['ombrix-j2']*1000:.0f}, -j 4 {r['ombrix-j4']*1000:.0f}, "
          f"default {r['ombrix-default']*1000:.0f}, -j {ncpu} {r['ombrix-jall']*1000:.0f} ms; floor {fl*1000:.0f} ms")
    row("'*', default vs -j 4", r["ombrix-default"], r["ombrix-j4"], "default/-j 4", 1.0)
    row("'*', -j 4 vs -j 2", r["ombrix-j4"], r["ombrix-j2"], "-j 4/-j 2", 1.0)
    row(f"'*', -j {ncpu} vs default", r["ombrix-jall"], r["ombrix-default"], f"-j {ncpu}/default", 1.0)
    row(f"'*', -j {ncpu}", r["ombrix-jall"], fl, f"ombrix/floor", 2.0)
    beforeAfter(r)
    print(f"{'futex calls, -j ' + str(ncpu):<34} '*' {futexStar}, '*.txt' {futexTxt}, floor {futexFloor}")
if r := means("usr"):
    row("/usr, '*.h'", r["ombrix"], r["fd"], "ombrix/fd", 0.5)
    beforeAfter(r)
if cold:
    r = means("cold")
    floors = {k: v for k, v in r.items() if k.startswith(("stack", "queue"))}
    best = min(floors, key=floors.get)
    row("cold cache, default threads", r["ombrix-default"], floors[best], f"ombrix/{best}", 1.1)
    beforeAfter(r)
print(f"{'peak RSS, 1M matches':<34} {'ombrix find':<26} {rss} MB (target < 30 MB)  {'ok' if rss < 30 else 'MISSED'}")
PY
