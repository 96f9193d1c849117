#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ./run.sh        install what is missing, build, start OmbrixFind
# ./run.sh test   the same set-up, then every test (Release, then ASan+UBSan)
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
mode=${1:-run}

packages=(
  cmake ninja-build g++ pkg-config binutils
  qt6-base-dev libelf-dev libgtest-dev googletest
  shared-mime-info fonts-dejavu-core fonts-dejavu-extra libxkbcommon-x11-0
  qt6-l10n-tools qt6-translations-l10n libqt6svg6
)
test_packages=(
  xvfb xauth util-linux
  g++-mingw-w64-x86-64 g++-mingw-w64-i686
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  clang-14 lld-14 libclang-rt-14-dev clang-format-14
)

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

build() {  # build DIR [cmake options...]; $targets limits what is built
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)" ${targets:+--target $targets}
}

start_display() {
  if [ -n "${DISPLAY:-}" ] && [ -z "${CI:-}" ]; then return 0; fi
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

run_tests() {  # run_tests DIR
  (cd "$1" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)
}

case "$mode" in
  run)
    install_missing "${packages[@]}"
    targets="ombrix-find ombrix-cli" build build
    if [ -x build/app/ombrix-find ]; then
      exec build/app/ombrix-find
    fi
    echo "Built. Try: build/tools/ombrix find '*.txt' /usr --subfolders"
    ;;
  test)
    install_missing "${packages[@]}" "${test_packages[@]}"
    check_format
    start_display
    export QT_QPA_PLATFORM=xcb
    build build
    run_tests build
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
    export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    build build-asan -DOMBRIX_SANITIZE=ON
    run_tests build-asan
    ;;
  *)
    echo "usage: ./run.sh [test]" >&2
    exit 2
    ;;
esac
