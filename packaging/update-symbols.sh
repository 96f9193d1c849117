#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes debian/libombrixN.symbols anew from a built libombrix.so, for the
# symbols file that the package build checks the library against. Symbols
# already listed keep the version that brought them; new ones get the
# upstream version of debian/changelog's first entry. Run it after changing
# the API on purpose, and read the diff: a symbol that went away is a
# change of the ABI (see the README).
#   packaging/update-symbols.sh [LIBRARY]    (default: build/lib/libombrix.so)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
library=${1:-$root/build/lib/libombrix.so}
[ -f "$library" ] || { echo "update-symbols: no library at $library (build it first)" >&2; exit 2; }

soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
package=libombrix${soname##*.so.}
file=$root/debian/$package.symbols
upstream=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$root/debian/changelog")
upstream=${upstream%-*}
upstream=${upstream#*:}

declare -A since=()
if [ -f "$file" ]; then
  while IFS= read -r line; do
    [[ $line =~ ^\ (\(c\+\+\)\"(.*)\"|([^ ]+))\ ([^ ]+)$ ]] || continue
    since["${BASH_REMATCH[2]:-${BASH_REMATCH[3]}}"]=${BASH_REMATCH[4]}
  done <"$file"
fi

{
  echo "$soname $package #MINVER#"
  echo "* Build-Depends-Package: libombrix-dev"
  nm -D --defined-only --with-symbol-versions "$library" | awk '{print $3}' | while IFS= read -r symbol; do
    name=${symbol%%@*}
    version=${symbol##*@}
    [ "$name" = "$symbol" ] && version=$name  # the version's own definition
    demangled=$(c++filt "$name")
    if [ "$demangled" = "$name" ]; then key="$name@$version"; entry=" $key"; else key="$demangled@$version"; entry=" (c++)\"$key\""; fi
    echo "$entry ${since[$key]:-$upstream}"
  done | LC_ALL=C sort -u
} >"$file.new"
mv "$file.new" "$file"
echo "wrote $file"
