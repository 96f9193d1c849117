#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `ombrix info --json` over every shared library directly in the system's
# library folder (every file there whose name matches *.so*), in one
# process, against `nm -D --defined-only` over the same files in one
# process, in one hyperfine run; both must list the same names. With
# OMBRIX_REFERENCE, an ombrix built from an earlier commit, the output must
# also be the same bytes as that program's, the times of last access aside.
#   OMBRIX_BUILD      the build tree (default build)
#   OMBRIX_LIBDIR     the folder (default /usr/lib/x86_64-linux-gnu)
#   OMBRIX_REFERENCE  an earlier ombrix, for the same output
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OMBRIX_BUILD:-build}
bin=$build/tools/ombrix
libdir=${OMBRIX_LIBDIR:-/usr/lib/x86_64-linux-gnu}
runs=${OMBRIX_BENCH_RUNS:-20}
cmake --build "$build" --target ombrix-cli >/dev/null
for tool in hyperfine nm python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find "$libdir" -maxdepth 1 -name '*.so*' -type f | sort >"$work/files"
echo "$(wc -l <"$work/files") files in $libdir"

# The same names as nm, file by file (nm refuses files that are no ELF,
# such as linker scripts; those export nothing here).
xargs -d '\n' -a "$work/files" "$bin" info --json >"$work/ombrix.json"
python3 - "$work/ombrix.json" <<'PY'
import json, subprocess, sys
bad = 0
for line in open(sys.argv[1], encoding="utf-8", errors="surrogateescape"):
    record = json.loads(line)
    nm = subprocess.run(["nm", "-D", "--defined-only", "--without-symbol-versions", record["FullPath"]],
                        capture_output=True, text=True, errors="surrogateescape")
    expected = sorted(l.split(" ", 2)[2] for l in nm.stdout.splitlines()) if nm.returncode == 0 else []
    if sorted(record["ExportTable"]) != expected:
        print(f"not the names nm lists: {record['FullPath']}", file=sys.stderr)
        bad += 1
sys.exit(1 if bad else 0)
PY
echo "the same names as nm"
if [ -n "${OMBRIX_REFERENCE:-}" ]; then
  xargs -d '\n' -a "$work/files" "$OMBRIX_REFERENCE" info --json >"$work/reference.json"
  strip() { sed 's/"TimeLastAccessed":[^,]*,//' "$1"; }
  if ! cmp -s <(strip "$work/reference.json") <(strip "$work/ombrix.json"); then
    echo "not the same output as $OMBRIX_REFERENCE" >&2
    exit 1
  fi
  echo "the same bytes as $OMBRIX_REFERENCE"
fi

echo "load average before: $(cat /proc/loadavg)"
hyperfine --warmup 3 --runs "$runs" -N --export-json "$work/times.json" \
  -n ombrix "xargs -d '\n' -a $work/files $bin info --json" \
  -n nm "xargs -d '\n' -a $work/files nm -D --defined-only" -i >/dev/null
echo "load average after: $(cat /proc/loadavg)"
python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
ratio = r["ombrix"] / r["nm"]
print(f"info --json / nm = {ratio:.2f}  (target <= 0.40)  {'ok' if ratio <= 0.4 else 'MISSED'}"
      f"   [{r['ombrix'] * 1000:.0f} ms vs {r['nm'] * 1000:.0f} ms]")
PY
