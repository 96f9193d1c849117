#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the whole build tree into a prefix of a user's own, as
# `cmake --install build --prefix ~/.local` does, moves it elsewhere, and
# runs both programs from there with nothing telling the loader where
# libombrix.so.0 is.
#   prefix_install_test.sh CMAKE BUILD_DIR VERSION
set -euo pipefail
cmake=$1 build=$2 version=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrix-prefix.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "$*" >&2; failed=1; }

"$cmake" --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/moved"
prefix=$work/moved
mkdir "$work/tree" && : >"$work/tree/a.txt"
unset LD_LIBRARY_PATH
set -f  # the patterns of the table are for ombrix, not the shell
while IFS='|' read -r program arguments want; do
  # shellcheck disable=SC2086 # the arguments are words
  got=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/$program" $arguments 2>&1) || fail "$program $arguments failed: $got"
  [ "$got" = "$want" ] || fail "$program $arguments: '$got', not '$want'"
done <<TABLE
ombrix|--version|ombrix $version
ombrix|find *.txt $work/tree|$work/tree/a.txt
ombrix-find|--version|ombrix-find $version
TABLE
exit $failed
