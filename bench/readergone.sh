#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How soon `ombrix find` ends once its reader has gone (`| head -1`) while the
# walk goes on with no further match: a folder of 1,200 matches, more than
# the first 64 KiB block of output and less than two (so that nothing more is
# written after the first), above a tree of 1,000,000 files that matches
# nothing. Compares, in one hyperfine run, the pipeline with listing the
# matches' folder alone and with the whole walk. Then how soon a single
# match reaches its reader: file0000000.txt, the only one of its name, at
# the top of the same tree, `| head -1`; and that writing every name of the
# tree into a file takes no longer than with the program of OMBRIX_REFERENCE
# (an ombrix built from an earlier commit), when given.
#   OMBRIX_BUILD       the build tree (default build)
#   OMBRIX_BENCH_WORK  where the tree lives (default /tmp/ombrix-bench-gone)
#   OMBRIX_REFERENCE   an earlier ombrix to compare the file output with
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OMBRIX_BUILD:-build}
bin=$build/tools/ombrix
maketree=$build/bench/ombrix-maketree
work=${OMBRIX_BENCH_WORK:-/tmp/ombrix-bench-gone}
runs=${OMBRIX_BENCH_RUNS:-10}

cmake --build "$build" --target ombrix-cli ombrix-maketree >/dev/null
for tool in hyperfine head python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
if [ ! -e "$work/.complete" ]; then
  echo "Making the tree in $work (once)..."
  rm -rf "$work" && mkdir -p "$work"
  "$maketree" "$work/rest"
  python3 -c "
import os, sys
for i in range(1200):
    os.close(os.open(os.path.join(sys.argv[1], f'a-match-with-a-name-long-enough-to-fill-blocks-{i}.match'),
                     os.O_CREAT | os.O_WRONLY, 0o644))
" "$work"
  : > "$work/.complete"
fi
[ -e "$work/file0000000.txt" ] || : > "$work/file0000000.txt"

json=$(mktemp) list=$(mktemp)
trap 'rm -f "$json" "$list"' EXIT
echo "load average before: $(cat /proc/loadavg)"
hyperfine --warmup 2 --runs "$runs" --export-json "$json" \
  -n gone "$bin find -s '*.match' $work | head -1 >/dev/null" \
  -n top "$bin find '*.match' $work >/dev/null" \
  -n whole "$bin find -s '*.match' $work >/dev/null" >/dev/null
echo "load average after: $(cat /proc/loadavg)"

python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
late = (r["gone"] - r["top"]) * 1000
print(f"after the first block, | head -1   {late:6.0f} ms  (target <= 100 ms)  {'ok' if late <= 100 else 'MISSED'}")
print(f"pipeline / whole walk              {r['gone'] / r['whole']:6.2f}     [{r['gone']*1000:.0f} ms vs {r['whole']*1000:.0f} ms]")
PY

echo "load average before: $(cat /proc/loadavg)"
reference=()
if [ -n "${OMBRIX_REFERENCE:-}" ]; then
  reference=(-n "file, reference" "$OMBRIX_REFERENCE find -s '*' $work > $list")
fi
hyperfine --warmup 2 --runs "$runs" --export-json "$json" \
  -n first "$bin find -s file0000000.txt $work | head -1 >/dev/null" \
  -n walk "$bin find -s file0000000.txt $work >/dev/null" \
  -n file "$bin find -s '*' $work > $list" "${reference[@]}" >/dev/null
echo "load average after: $(cat /proc/loadavg)"
python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
first = r["first"] * 1000
print(f"the only match, | head -1          {first:6.0f} ms  (target <= 100 ms)  {'ok' if first <= 100 else 'MISSED'}"
      f"   [the whole walk {r['walk'] * 1000:.0f} ms]")
if "file, reference" in r:
    ratio = r["file"] / r["file, reference"]
    print(f"every name into a file / reference {ratio:6.2f}     (target <= 1.05)  {'ok' if ratio <= 1.05 else 'MISSED'}"
          f"   [{r['file'] * 1000:.0f} ms vs {r['file, reference'] * 1000:.0f} ms]")
else:
    print(f"every name into a file             {r['file'] * 1000:6.0f} ms  (OMBRIX_REFERENCE compares)")
PY
