#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the library alone into a new prefix, builds examples/ against it
# once through find_package(Ombrix) and once through pkg-config, and checks
# what each prints for a small tree.
#   installed_example_test.sh CMAKE BUILD_DIR EXAMPLE_DIR LIBDIR CXX GENERATOR
set -euo pipefail
cmake=$1 build=$2 example=$3 libdir=$4 cxx=$5 generator=$6

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrix-installed.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

# Runtime and Development are all a program using the library gets.
for component in Ombrix_Runtime Ombrix_Development; do
  "$cmake" --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done

# Matches in several folders, a name that is not UTF-8 and one whose case
# differs from the pattern's.
tree=$work/tree
mkdir -p "$tree/sub/deeper"
printf 'hello\n' >"$tree/a.txt"
printf 'not me' >"$tree/b.log"
: >"$tree/sub/c.txt"
printf 'abc' >"$tree/sub/"$'\xff'.txt
head -c 1000 /dev/zero >"$tree/sub/deeper/"$'\xc3\xa9'.TXT
{
  printf '%12d  %s\n' 6 "$tree/a.txt"
  printf '%12d  %s\n' 0 "$tree/sub/c.txt"
  printf '%12d  %s\n' 3 "$tree/sub/"$'\xff'.txt
  printf '%12d  %s\n' 1000 "$tree/sub/deeper/"$'\xc3\xa9'.TXT
} >"$work/expected"

failed=0
check() {  # check HOW PROGRAM
  local how=$1 program=$2
  # Each tool's whole output is taken before it is searched: grep -q ends at
  # the first match, and under pipefail a writer still writing to it would
  # die of SIGPIPE and fail the check.
  local dynamic loaded
  dynamic=$(readelf -d "$program") || true
  loaded=$(LD_LIBRARY_PATH=$prefix/$libdir ldd "$program") || true
  if ! grep -q 'NEEDED.*\[libombrix\.so\.0\]' <<<"$dynamic"; then
    echo "$how: $program does not link libombrix.so.0" >&2
    failed=1
  fi
  if ! grep -qF "libombrix.so.0 => $prefix/$libdir/libombrix.so.0" <<<"$loaded"; then
    echo "$how: $program does not load the installed libombrix.so.0" >&2
    failed=1
  fi
  if ! LD_LIBRARY_PATH=$prefix/$libdir "$program" "$tree" '*.txt' >"$work/$how.out"; then
    echo "$how: the example failed" >&2
    failed=1
  elif ! cmp -s "$work/expected" "$work/$how.out"; then
    echo "$how: the example printed something else" >&2
    diff <(cat -v "$work/expected") <(cat -v "$work/$how.out") >&2 || true
    failed=1
  fi
}

"$cmake" -S "$example" -B "$work/with-cmake" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; exit 1; }
found=$(sed -n 's/^Ombrix_DIR:[A-Z]*=//p' "$work/with-cmake/CMakeCache.txt")
if [ "$found" != "$prefix/$libdir/cmake/Ombrix" ]; then
  echo "find_package(Ombrix) found $found, not the installed package" >&2
  exit 1
fi
"$cmake" --build "$work/with-cmake" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
check cmake "$work/with-cmake/findsizes"

export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
flags=$(pkg-config --cflags --libs ombrix)
# shellcheck disable=SC2086 # the flags are words
"$cxx" -std=c++20 -Wall -Wextra -Werror -o "$work/findsizes-pc" "$example/findsizes.cpp" $flags
check pkg-config "$work/findsizes-pc"

exit $failed
