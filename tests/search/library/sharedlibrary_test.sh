#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks libombrix.so as the dynamic linker sees it: its soname, that every
# symbol it exports belongs to namespace ombrix and carries the ABI's
# version, that the API's classes can be caught and derived from across it,
# and that the programs load it instead of carrying a copy.
#   sharedlibrary_test.sh LIBRARY ABI PROGRAM...
set -euo pipefail
library=$1 abi=$2
shift 2
failed=0
fail() { echo "$*" >&2; failed=1; }

soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libombrix.so.$abi" ] || fail "soname '$soname', not libombrix.so.$abi"

exports=$(nm -D --defined-only --with-symbol-versions "$library" | awk '{print $3}')
[ -n "$exports" ] || fail "no symbol exported"
while read -r symbol; do
  name=${symbol%%@*}
  version=${symbol##*@}
  [ "$version" = "OMBRIX_$abi" ] || fail "$symbol: not of version OMBRIX_$abi"
  [ "$name" = "OMBRIX_$abi" ] && continue  # the version's own definition
  demangled=$(c++filt "$name")
  case $demangled in
    ombrix::* | "typeinfo for ombrix::"* | "typeinfo name for ombrix::"* | "vtable for ombrix::"* | *"thunk to ombrix::"*) ;;
    *) fail "exports $demangled ($name)" ;;
  esac
done <<<"$exports"

# What a program built on the headers needs: functions, and the type
# information of the classes it catches or derives from. (Read from a
# variable: grep -q on a pipe ends the writer early, which pipefail counts as
# a failure.)
demangled_exports=$(c++filt <<<"$exports")
for want in 'ombrix::version()' 'ombrix::CFileSearch::Search(QString const&)' 'typeinfo for ombrix::Error' \
  'vtable for ombrix::CFileSearchEvents' 'ombrix::decodeName(std::basic_string_view<char, std::char_traits<char> >)'; do
  grep -qxF "$want@@OMBRIX_$abi" <<<"$demangled_exports" || fail "does not export $want"
done

for program in "$@"; do
  grep -qF "(NEEDED)             Shared library: [libombrix.so.$abi]" <<<"$(readelf -d "$program")" ||
    fail "$program does not load libombrix.so.$abi"
  if grep -qF ' ombrix::CFileSearch::Search(' <<<"$(nm -C --defined-only "$program")"; then
    fail "$program holds a copy of the library"
  fi
done
# The loader takes an empty RUNPATH entry, or one relative to nothing fixed,
# for the folder the program was started in: a library planted there would
# be loaded. The library itself needs none.
runpathOf() { readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p'; }
[ -z "$(runpathOf "$library")" ] || fail "$library has the RUNPATH '$(runpathOf "$library")'"
for program in "$@"; do
  runpath=$(runpathOf "$program")
  [ -n "$runpath" ] || continue
  case ":$runpath:" in *::*) fail "$program: an empty entry in its RUNPATH '$runpath'" ;; esac
  while read -r -d : entry; do
    case $entry in /* | '$ORIGIN' | '$ORIGIN/'*) ;; *) fail "$program: the RUNPATH entry '$entry' is relative" ;; esac
  done <<<"$runpath:"
done
exit $failed
