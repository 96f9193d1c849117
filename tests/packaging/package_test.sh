#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the .deb with cpack, unpacks it with dpkg -x and checks its fields,
# the files a desktop needs, that it holds exactly what `cmake --install`
# installs, and that its metainfo and desktop entry validate.
#   package_test.sh CPACK CMAKE BUILD_DIR VERSION BINDIR LIBDIR DATADIR MANDIR APP_ID
set -euo pipefail
cpack=$1 cmake=$2 build=$3 version=$4 bindir=$5 libdir=$6 datadir=$7 mandir=$8 appid=$9

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrix-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "$*" >&2; failed=1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "cpack made ${#debs[@]} packages" >&2; exit 1; }
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "ombrix-find_${version}_${arch}.deb" ] || fail "package file named $(basename "$deb")"

# Fields.
field() { dpkg-deb --field "$deb" "$1"; }
while IFS='|' read -r name want; do
  got=$(field "$name")
  [ "$got" = "$want" ] || fail "$name: '$got', not '$want'"
done <<TABLE
Package|ombrix-find
Version|$version
Architecture|$arch
Section|utils
TABLE
for name in Maintainer Homepage Description; do
  [ -n "$(field "$name")" ] || fail "no $name field"
done
# Depends: what dpkg-shlibdeps found in the programs and the library, and
# the fonts the windows are laid out for.
read -r -a depends <<<"$(field Depends | sed 's/([^)]*)//g; s/,/ /g')"
for want in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libelf1 fonts-dejavu-core fonts-dejavu-extra libqt6svg6; do
  printf '%s\n' "${depends[@]}" | grep -qx "$want" || fail "Depends lacks $want: $(field Depends)"
done
dpkg-deb --info "$deb" shlibs 2>/dev/null | grep -q "^libombrix 0 ombrix-find" || fail "no shlibs entry for libombrix.so.0"

# Files.
dpkg -x "$deb" "$work/root"
prefix=$work/root/usr
while read -r kind path; do
  case $kind in
    exe) [ -f "$prefix/$path" ] && [ -x "$prefix/$path" ] || fail "missing program $path" ;;
    file) [ -f "$prefix/$path" ] && [ ! -L "$prefix/$path" ] || fail "missing file $path" ;;
    link) [ -L "$prefix/$path" ] && [ -e "$prefix/$path" ] || fail "missing link $path" ;;
  esac
done <<TABLE
exe $bindir/ombrix-find
exe $bindir/ombrix
file $libdir/libombrix.so.$version
link $libdir/libombrix.so.0
link $libdir/libombrix.so
file $libdir/pkgconfig/ombrix.pc
file $libdir/cmake/Ombrix/ombrix-config.cmake
file include/ombrix/cfilesearch.h
file $datadir/applications/ombrix-find.desktop
file $datadir/metainfo/$appid.metainfo.xml
file $datadir/icons/hicolor/scalable/apps/ombrix-find.svg
file $datadir/icons/hicolor/16x16/apps/ombrix-find.png
file $datadir/icons/hicolor/48x48/apps/ombrix-find.png
file $datadir/icons/hicolor/256x256/apps/ombrix-find.png
file $datadir/doc/ombrix-find/copyright
file $mandir/man1/ombrix.1
file $datadir/bash-completion/completions/ombrix
file $datadir/zsh/vendor-completions/_ombrix
file $datadir/fish/vendor_completions.d/ombrix.fish
TABLE
[ "$(readlink "$prefix/$libdir/libombrix.so.0")" = "libombrix.so.$version" ] || fail "libombrix.so.0 leads elsewhere"
readelf -d "$prefix/$libdir/libombrix.so.$version" | grep -q 'SONAME.*\[libombrix\.so\.0\]' || fail "libombrix has no SONAME libombrix.so.0"
grep -qx 'prefix=/usr' "$prefix/$libdir/pkgconfig/ombrix.pc" || fail "ombrix.pc does not name /usr"

# Everything installed is packaged, whoever adds it, and nothing else.
DESTDIR=$work/installed "$cmake" --install "$build" --prefix /usr >/dev/null
(cd "$work/installed" && find . -not -type d | sort) >"$work/installed.list"
(cd "$work/root" && find . -not -type d | sort) >"$work/packaged.list"
if ! cmp -s "$work/installed.list" "$work/packaged.list"; then
  fail "the package differs from what cmake --install installs (< installed, > packaged):"
  diff "$work/installed.list" "$work/packaged.list" >&2 || true
fi

appstreamcli validate --no-net "$prefix/$datadir/metainfo/$appid.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "the metainfo does not validate"; }
desktop-file-validate "$prefix/$datadir/applications/ombrix-find.desktop" >&2 || fail "the desktop entry does not validate"
grep -qx "<launchable type=\"desktop-id\">ombrix-find.desktop</launchable>" <(sed 's/^ *//' "$prefix/$datadir/metainfo/$appid.metainfo.xml") ||
  fail "the metainfo does not launch ombrix-find.desktop"

exit $failed
