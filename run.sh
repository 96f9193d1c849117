#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ./run.sh        install what is missing, build, start OmbrixFind
# ./run.sh test   the same set-up, then every test (Release, then ASan+UBSan)
# ./run.sh lint   the same set-up, then clang-tidy over every source file
# ./run.sh package [DIR]  the Debian packages, in DIR (build-package/)
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
mode=${1:-run}

packages=(
  cmake ninja-build g++ pkg-config binutils
  qt6-base-dev libelf-dev libgtest-dev googletest
  shared-mime-info fonts-dejavu-core fonts-dejavu-extra libxkbcommon-x11-0
  librsvg2-bin qt6-l10n-tools qt6-tools-dev qt6-translations-l10n libqt6svg6 qt6-wayland
)
test_packages=(
  xvfb xauth util-linux man-db weston qt6-wayland
  g++-mingw-w64-x86-64 g++-mingw-w64-i686
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  clang-14 lld-14 libclang-rt-14-dev clang-format-14
  doxygen appstream desktop-file-utils
)
# The build dependencies of the packages come from debian/control.
package_packages=(dpkg-dev debhelper lintian devscripts)
lint_packages=(clang-tidy-14)

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  # Not quiet: on a fresh machine this takes minutes, and the progress shows
  # that it is not stuck.
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
}

build() {  # build DIR [cmake options...]; $targets limits what is built
  local dir=$1; shift
  local log
  # Quiet when it works; when it fails, what it said is the explanation.
  if ! log=$(cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" 2>&1); then
    printf '%s\n' "$log" >&2
    echo "Configuring $dir failed (above)." >&2
    return 1
  fi
  cmake --build "$dir" --parallel "$(nproc)" ${targets:+--target $targets}
}

start_display() {  # always a server of its own: keys typed on the user's display upset the tests
  local n
  for n in $(seq 91 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && return 0; sleep 0.1; done
  done
  echo "Could not start Xvfb" >&2
  return 1
}

check_format() {  # fails on any source file that clang-format would change
  local files
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' 2>/dev/null || find app bench details dialogs fuzz search tests tools ui \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -not -path 'fuzz/out/*')
  clang-format-14 --dry-run --Werror "${files[@]}"
}

lint() {  # lint DIR: clang-tidy with .clang-tidy over the sources DIR compiles
  local files
  # Generated sources (moc) live in the build tree and are left out.
  mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$1/compile_commands.json" |
    grep "^$root/" | grep -v "^$root/build" | sort -u)
  echo "clang-tidy over ${#files[@]} files"
  # clang-tidy counts the warnings it hid in system headers on stderr.
  printf '%s\0' "${files[@]}" |
    xargs -0 -n 1 -P "$(nproc)" clang-tidy-14 --quiet -p "$1" \
      --header-filter="^$root/(app|bench|details|dialogs|search|tests|tools|ui)/" \
      2> >(grep -vE '^[0-9]+ warnings? generated\.$' >&2)
}

build_packages() {  # build_packages DIR: the .deb files of debian/control in DIR
  local out=$1 version src
  version=$(dpkg-parsechangelog -S Version)
  version=${version%-*}
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  src=$out/ombrix-$version
  # A copy of the sources, as a packager unpacks them: the build leaves
  # nothing in the tree, and its .deb files land beside the copy.
  rm -rf "$src" "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
  mkdir -p "$src"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
      tar --null -T - -cf - | tar -xf - -C "$src"
  else
    # Not a git checkout (or one of another owner): what .gitignore names
    # (the build trees, the benchmark tree) stays out all the same.
    tar --exclude-vcs --exclude-vcs-ignores --exclude='./build*' -cf - . | tar -xf - -C "$src"
  fi
  if ! (cd "$src" && dpkg-checkbuilddeps >/dev/null 2>&1); then
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing the build dependencies of debian/control"
    (cd "$src" && "${sudo[@]}" apt-get update &&
      DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get build-dep -y --no-install-recommends ./ </dev/null)
  fi
  case " ${DEB_BUILD_OPTIONS:-} " in
    *" parallel="*) ;;
    *)
      DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)"
      export DEB_BUILD_OPTIONS
      ;;
  esac
  (cd "$src" && dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 ||
    { tail -n 40 "$out/build.log" >&2; echo "The package build failed: $out/build.log" >&2; return 1; }
  ls "$out"/*.deb
}

run_tests() {  # run_tests DIR
  (cd "$1" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)
}

case "$mode" in
  run)
    install_missing "${packages[@]}"
    targets="ombrix-find ombrix-cli" build build
    if [ -x build/app/ombrix-find ]; then
      # Qt would abort with a message about reinstalling the program.
      if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        echo "OmbrixFind needs a desktop session, but neither DISPLAY nor WAYLAND_DISPLAY is set: start ./run.sh from a desktop session, run it as 'xvfb-run ./run.sh', or use the command line at build/tools/ombrix (try: build/tools/ombrix find -s '*.txt' /usr)." >&2
        exit 1
      fi
      exec build/app/ombrix-find
    fi
    echo "Built. Try: build/tools/ombrix find -s '*.txt' /usr"
    ;;
  test)
    install_missing "${packages[@]}" "${test_packages[@]}" "${package_packages[@]}"
    check_format
    start_display
    export QT_QPA_PLATFORM=xcb
    build build
    cmake --build build --target docs  # fails on any Doxygen warning about the public headers
    run_tests build
    # The window tests once more, on a Wayland compositor inside that Xvfb.
    tests/wayland.sh build --parallel "$(nproc)" --timeout 600
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
    export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    build build-asan -DOMBRIX_SANITIZE=ON
    run_tests build-asan
    ;;
  package)
    install_missing "${package_packages[@]}"
    build_packages "${2:-build-package}"
    ;;
  lint)
    install_missing "${packages[@]}" "${lint_packages[@]}"
    build build  # moc's output must exist for the sources that include it
    lint build
    ;;
  *)
    echo "usage: ./run.sh [test|lint|package]" >&2
    exit 2
    ;;
esac
