#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ./fuzz/run.sh SECONDS [WORKERS [NAME...]]
# Builds every fuzz/*_fuzz.cpp (or the NAMEs given: elf_fuzz, pe_fuzz,
# index_fuzz, ...) with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer against the library's sources, seeds each from
# the built test fixtures, an index of the sources and a few small system
# libraries, runs each for SECONDS on WORKERS processes and prints its
# executions. Exits non-zero when a target finds a crash, leak or
# timeout; the input is left in fuzz/out/NAME/artifacts/, the log beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:?usage: fuzz/run.sh SECONDS [WORKERS [NAME...]]}
workers=${2:-8}
shift $(($# < 2 ? $# : 2))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$root"/fuzz/*_fuzz.cpp; do targets+=("$(basename "${src%.cpp}")"); done
fi
out=$root/fuzz/out
cxx=${CXX_FUZZ:-clang++-14}
# The usual define of fuzz builds: it lowers the readers' ceilings, so that
# inputs that run into them stay cheap.
flags=(-std=c++20 -O1 -g -fPIC -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all
       -DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
       -I"$root/search" -I"$root/search/include")
read -r -a cflags <<<"$(pkg-config --cflags Qt6Core libelf)"
read -r -a libs <<<"$(pkg-config --libs Qt6Core libelf)"
mkdir -p "$out/obj" "$out/bin"

# Runs side by side share the objects: one builds at a time. The library's
# sources go into one archive, so each target links only what it uses; a
# source that does not compile is skipped, and only a target that needs it
# fails to link.
exec 9>"$out/.build.lock"
flock 9
objects=()
while IFS= read -r src; do
  rel=${src#"$root"/search/}
  obj=$out/obj/${rel//\//_}
  obj=${obj%.cpp}.o
  if [ ! "$obj" -nt "$src" ] || find "$root/search" -name '*.h' -newer "$obj" | grep -q .; then
    "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link "${cflags[@]}" -c "$src" -o "$obj" || { echo "skipped $src"; continue; }
  fi
  objects+=("$obj")
done < <(find "$root/search" -name '*.cpp' | sort)
rm -f "$out/libombrix-fuzz.a"
ar rcs "$out/libombrix-fuzz.a" "${objects[@]}"
for name in "${targets[@]}"; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "${cflags[@]}" "$root/fuzz/$name.cpp" "$out/libombrix-fuzz.a" "${libs[@]}" \
    -o "$out/bin/$name.new"
  mv "$out/bin/$name.new" "$out/bin/$name"
done
flock -u 9

# Seeds: what the tests read, from every build that made it, and a few small
# system libraries; each kept once, under its hash.
seeds=$(mktemp -d "$out/seeds.XXXXXX")
trap 'rm -rf "$seeds"' EXIT
add_seed() { cp "$1" "$seeds/$(sha1sum <"$1" | cut -c1-16)"; }
if [ -n "${OMBRIX_FIXTURES:-}" ]; then
  fixture_dirs=("$OMBRIX_FIXTURES")
else
  fixture_dirs=("$root"/build*/fixtures/binary)
fi
found=0
for dir in "${fixture_dirs[@]}"; do
  [ -d "$dir" ] || continue
  while IFS= read -r -d '' f; do add_seed "$f"; found=1; done < <(find "$dir" -type f -size -1024k -print0)
done
[ "$found" -eq 1 ] || echo "no built fixtures found (build target binary_fixtures first)"
# Indexes of the sources' own folders, made by a built command line, for
# the index reader.
for cli in "$root"/build*/tools/ombrix; do
  [ -x "$cli" ] || continue
  cache=$(mktemp -d "$out/cache.XXXXXX")
  XDG_CACHE_HOME=$cache "$cli" index "$root/search" >/dev/null 2>&1 || true
  for f in "$cache"/ombrix/*.index; do [ -f "$f" ] && add_seed "$f"; done
  rm -rf "$cache"
  break
done
libs_seeded=0
while IFS= read -r -d '' f; do
  [ "$libs_seeded" -lt 8 ] || break
  add_seed "$f"
  libs_seeded=$((libs_seeded + 1))
done < <(find /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size -64k -print0 2>/dev/null)

# ASan keeps 256 MiB of freed memory by default, which would count against
# the 512 MiB a run may hold.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32}

status=0
for name in "${targets[@]}"; do
  corpus=$out/$name/corpus
  artifacts=$out/$name/artifacts
  log=$out/$name/log.$(date +%Y%m%d-%H%M%S).$$
  mkdir -p "$corpus" "$artifacts"
  echo "== $name: ${seconds}s on $workers workers"
  set +e
  # Names are short: longer inputs would only slow the codec's runs.
  case $name in
    namecodec_fuzz) max_len=4096 ;;
    *) max_len=262144 ;;
  esac
  # A target's dictionary, where it has one, names the bytes that matter.
  dict=()
  [ -f "$root/fuzz/$name.dict" ] && dict=(-dict="$root/fuzz/$name.dict")
  (cd "$out/$name" && "$out/bin/$name" -fork="$workers" -max_total_time="$seconds" -max_len="$max_len" "${dict[@]}" \
      -rss_limit_mb=512 -malloc_limit_mb=512 -timeout=10 -artifact_prefix="$artifacts/" "$corpus" "$seeds" >"$log" 2>&1)
  rc=$?
  set -e
  # In fork mode each progress line starts with the executions of all workers.
  execs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  faults=$(grep -oE 'oom/timeout/crash: [0-9/]+' "$log" | tail -n 1 | cut -d' ' -f2)
  echo "$name: ${execs:-0} executions, oom/timeout/crash ${faults:-?}, exit $rc"
  if [ "$rc" -ne 0 ] || ls "$artifacts" | grep -q .; then
    echo "$name: found a fault, see $artifacts and $log"
    status=1
  fi
done
exit $status
