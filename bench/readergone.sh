#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How soon `ombrix find` ends once its reader has gone (`| head -1`) while the
# walk goes on with no further match: a folder of 1,200 matches, more than
# the first 64 KiB block of output and less than two (so that nothing more is
# written after the first), above a tree of 1,000,000 files that matches
# nothing. Compares, in one hyperfine run, the pipeline with listing the
# matches' folder alone and with the whole walk.
#   OMBRIX_BUILD       the build tree (default build)
#   OMBRIX_BENCH_WORK  where the tree lives (default /tmp/ombrix-bench-gone)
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

json=$(mktemp)
trap 'rm -f "$json"' EXIT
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
