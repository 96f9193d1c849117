#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian packages that ./run.sh package made as a packager
# would: lintian, hardening-check, the split of the files between the four
# packages, their relations, the library's soname, symbols and triggers,
# the programs linking it, the debug symbols, and the desktop entry,
# metainfo and manual pages.
#   package_test.sh PACKAGE_DIR SOURCE_DIR VERSION APP_ID ABI
set -euo pipefail
out=$1 source_dir=$2 version=$3 appid=$4 abi=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrix-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "$*" >&2; failed=1; }
# has PATTERN TEXT...: whether the text holds a line with PATTERN (grep -q
# on a pipe would end the writer early, which pipefail counts as failing).
has() { local pattern=$1; shift; grep -qE -- "$pattern" <<<"$*"; }

upstream=$(cd "$source_dir" && dpkg-parsechangelog -S Version)
revision=${upstream}
upstream=${upstream%-*}
[ "$upstream" = "$version" ] || fail "debian/changelog is at $upstream, the project at $version"

arch=$(dpkg --print-architecture)
lib=libombrix$abi
deb() { echo "$out/${1}_${revision}_$arch.deb"; }
for p in $lib libombrix-dev ombrix ombrix-find $lib-dbgsym ombrix-dbgsym ombrix-find-dbgsym; do
  [ -f "$(deb "$p")" ] || fail "no package $p"
done
[ "$(ls "$out"/*.deb | wc -l)" -eq 7 ] || fail "packages made: $(cd "$out" && ls ./*.deb)"
[ $failed -eq 0 ] || exit 1

# lintian: no error and no warning, the pedantic and informative tags shown.
if ! lintian --pedantic --fail-on error,warning "$out"/*.changes >"$work/lintian.log" 2>&1; then
  lintian --pedantic --info --display-info "$out"/*.changes >&2 || true
  fail "lintian finds errors or warnings"
fi

# Fields.
field() { dpkg-deb --field "$(deb "$1")" "$2"; }
names() { field "$1" "$2" | sed 's/([^)]*)//g; s/[,|]/ /g' | tr -s ' ' '\n' | sed '/^$/d' | sort; }
while IFS='|' read -r package name want; do
  got=$(field "$package" "$name")
  [ "$got" = "$want" ] || fail "$package $name: '$got', not '$want'"
done <<TABLE
$lib|Section|libs
$lib|Multi-Arch|same
libombrix-dev|Section|libdevel
libombrix-dev|Multi-Arch|same
ombrix|Section|utils
ombrix-find|Section|utils
TABLE
has "$lib \(= $revision\)" "$(field libombrix-dev Depends)" || fail "libombrix-dev does not depend on $lib (= $revision)"
has '^qt6-base-dev$' "$(names libombrix-dev Depends)" || fail "libombrix-dev does not bring qt6-base-dev"
# The command line depends on what it and the library link, and nothing of
# the windows.
unexpected=$(names ombrix Depends | grep -vxE "libc6|libgcc-s1|libstdc\+\+6|$lib|libqt6core6" || true)
[ -z "$unexpected" ] || fail "ombrix depends on more than it links: $unexpected"
has "$lib \(>= $version\)" "$(field ombrix Depends)" || fail "ombrix does not depend on $lib (>= $version)"
for want in $lib libqt6widgets6 fonts-dejavu-core libqt6svg6; do
  has "^$want\$" "$(names ombrix-find Depends)" || fail "ombrix-find does not depend on $want"
done
[ "$(names ombrix-find Recommends | xargs)" = "fonts-dejavu-extra qt6-translations-l10n qt6-wayland" ] ||
  fail "ombrix-find recommends $(field ombrix-find Recommends)"

# Which package holds what: every file of each package matches one of its
# patterns, and each pattern matches a file. A package's own doc folder,
# lintian overrides and doc-base entry aside.
for p in $lib libombrix-dev ombrix ombrix-find; do
  dpkg-deb --fsys-tarfile "$(deb "$p")" | tar -t | sed 's|^\./|/|' | grep -v '/$' |
    grep -vE "^/usr/share/(doc/$p/(copyright|changelog\.Debian\.gz)|lintian/overrides/$p|doc-base/.*)\$" >"$work/$p.files"
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
while read -r package pattern; do
  matched=$(grep -cxE "$pattern" "$work/$package.files" || true)
  [ "$matched" -gt 0 ] || fail "$package holds nothing like $pattern"
  grep -vxE "$pattern" "$work/$package.files" >"$work/$package.rest" || true
  mv "$work/$package.rest" "$work/$package.files"
done <<TABLE
$lib /usr/lib/$multiarch/libombrix\.so\.$abi
$lib /usr/lib/$multiarch/libombrix\.so\.$version
libombrix-dev /usr/include/ombrix/[a-z0-9_]+\.h
libombrix-dev /usr/lib/$multiarch/libombrix\.so
libombrix-dev /usr/lib/$multiarch/pkgconfig/ombrix\.pc
libombrix-dev /usr/lib/$multiarch/cmake/Ombrix/ombrix-(config|config-version|targets|targets-none)\.cmake
libombrix-dev /usr/share/doc/libombrix-dev/html/.*\.(html|css|js|png|svg)
ombrix /usr/bin/ombrix
ombrix /usr/share/man/man1/ombrix\.1\.gz
ombrix /usr/share/bash-completion/completions/ombrix
ombrix /usr/share/zsh/vendor-completions/_ombrix
ombrix /usr/share/fish/vendor_completions\.d/ombrix\.fish
ombrix-find /usr/bin/ombrix-find
ombrix-find /usr/share/man/man1/ombrix-find\.1\.gz
ombrix-find /usr/share/applications/$appid\.desktop
ombrix-find /usr/share/metainfo/$appid\.metainfo\.xml
ombrix-find /usr/share/icons/hicolor/scalable/apps/ombrix-find\.svg
ombrix-find /usr/share/icons/hicolor/(16x16|22x22|24x24|32x32|48x48|64x64|128x128|256x256)/apps/ombrix-find\.png
TABLE
for p in $lib libombrix-dev ombrix ombrix-find; do
  [ ! -s "$work/$p.files" ] || fail "$p also holds: $(xargs <"$work/$p.files")"
done
headers=$(dpkg-deb -c "$(deb libombrix-dev)" | sed -n 's|.* \./usr/include/ombrix/||p' | sort | xargs)
[ "$headers" = "$(cd "$source_dir/search/include/ombrix" && ls ./*.h | sed 's|^\./||' | sort | xargs)" ] ||
  fail "libombrix-dev holds the headers $headers"
[ -f "$source_dir/debian/$lib.symbols" ] || fail "the library's package is $lib, but debian/ has no $lib.symbols"

# The library: its soname, shlibs, symbols and the ldconfig trigger.
for p in $lib libombrix-dev ombrix ombrix-find; do dpkg-deb -x "$(deb "$p")" "$work/root"; done
root=$work/root
has "\(SONAME\) +Library soname: \[libombrix\.so\.$abi\]" "$(readelf -d "$root/usr/lib/$multiarch/libombrix.so.$version")" ||
  fail "the library's soname is not libombrix.so.$abi"
[ "$(dpkg-deb --info "$(deb "$lib")" shlibs)" = "libombrix $abi $lib (>= $version)" ] ||
  fail "shlibs: $(dpkg-deb --info "$(deb "$lib")" shlibs)"
has "^ _ZN6ombrix7versionEv@OMBRIX_$abi " "$(dpkg-deb --info "$(deb "$lib")" symbols)" || fail "no symbols file in $lib"
has '^activate-noawait ldconfig$' "$(dpkg-deb --info "$(deb "$lib")" triggers)" || fail "$lib has no ldconfig trigger"
[ "$(readlink "$root/usr/lib/$multiarch/libombrix.so")" = "libombrix.so.$abi" ] || fail "libombrix.so leads elsewhere"
grep -qx 'prefix=/usr' "$root/usr/lib/$multiarch/pkgconfig/ombrix.pc" || fail "ombrix.pc does not name /usr"

# The programs load the library rather than carry it, with their debug
# symbols, and like the library all the hardening dpkg-buildflags gives.
# (Debian 12's crt files carry no CET notes, so the control-flow check of
# hardening-check fails for every program of the release; it is left out.)
for p in "$root/usr/bin/ombrix" "$root/usr/bin/ombrix-find" "$root/usr/lib/$multiarch/libombrix.so.$version"; do
  case $p in
    */bin/*)
      has "\(NEEDED\) +Shared library: \[libombrix\.so\.$abi\]" "$(readelf -d "$p")" || fail "$p does not load libombrix.so.$abi"
      has ' U _ZN6ombrix11CFileSearch' "$(nm -D --undefined-only "$p")" || fail "$p does not take CFileSearch from the library"
      ;;
  esac
  hardening-check --nocfprotection "$p" >"$work/hardening.log" 2>&1 || { cat "$work/hardening.log" >&2; fail "$p lacks hardening"; }
  id=$(readelf -n "$p" | sed -n 's/^ *Build ID: *//p')
  found=
  for d in $lib-dbgsym ombrix-dbgsym ombrix-find-dbgsym; do
    has " \./usr/lib/debug/\.build-id/${id:0:2}/${id:2}\.debug$" "$(dpkg-deb -c "$(deb "$d")")" && found=$d
  done
  [ -n "$found" ] || fail "no debug symbols for $p"
done

# What a desktop reads, and the manual pages.
desktop=$root/usr/share/applications/$appid.desktop
metainfo=$root/usr/share/metainfo/$appid.metainfo.xml
desktop-file-validate "$desktop" >&2 || fail "the desktop entry does not validate"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log" >&2; fail "the metainfo does not validate"; }
for line in 'Exec=ombrix-find %f' 'MimeType=inode/directory;' 'Name\[de\]=.+' 'Comment\[de\]=.+'; do
  grep -qxE "$line" "$desktop" || fail "the desktop entry has no $line"
done
has "^ *<launchable type=\"desktop-id\">$appid\.desktop</launchable>\$" "$(cat "$metainfo")" || fail "the metainfo does not launch $appid.desktop"
has "^ *<id>$appid</id>\$" "$(cat "$metainfo")" || fail "the metainfo's id is not $appid"
grep -qF 'xml:lang="de"' "$metainfo" || fail "the metainfo has no German texts"
for page in ombrix ombrix-find; do
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done

exit $failed
