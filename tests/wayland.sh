#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the window tests (the ctest label "window") of a build on a Wayland
# compositor: Debian's weston with its x11 backend, in a window of the X
# server that DISPLAY names (./run.sh test gives it its own Xvfb). The x11
# backend passes that server's keyboard and mouse on; the headless backend
# has none, and Qt 6.4's Wayland client crashes painting a text field there.
#
#   tests/wayland.sh BUILD_DIR [CTEST_ARGUMENTS...]
#
# Works as root and without a desktop session: the runtime folder that
# Wayland clients and the compositor meet in is made here, mode 0700.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: tests/wayland.sh BUILD_DIR [CTEST_ARGUMENTS...]" >&2
  exit 2
fi
build=$1
shift
if [ -z "${DISPLAY:-}" ]; then
  echo "tests/wayland.sh: DISPLAY names no X server for weston to run in (try xvfb-run -a tests/wayland.sh ...)" >&2
  exit 2
fi
command -v weston >/dev/null || { echo "tests/wayland.sh: weston is not installed" >&2; exit 2; }

runtime=$(mktemp -d "${TMPDIR:-/tmp}/ombrix-wayland.XXXXXX")
chmod 0700 "$runtime"
weston_pid=
cleanup() {
  if [ -n "$weston_pid" ]; then
    kill "$weston_pid" 2>/dev/null || true
    wait "$weston_pid" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export XDG_RUNTIME_DIR=$runtime
socket=wayland-ombrix
# pixman: an X server without GL (Xvfb) is enough. No weston.ini of the
# user's, and no idle screen lock half way through the tests.
weston --backend=x11-backend.so --use-pixman --no-config --idle-time=0 --socket="$socket" \
  --width=1280 --height=1024 >"$runtime/weston.log" 2>&1 </dev/null &
weston_pid=$!
for _ in $(seq 100); do
  [ -S "$runtime/$socket" ] && break
  if ! kill -0 "$weston_pid" 2>/dev/null; then
    cat "$runtime/weston.log" >&2
    echo "tests/wayland.sh: weston did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -S "$runtime/$socket" ]; then
  cat "$runtime/weston.log" >&2
  echo "tests/wayland.sh: weston made no socket" >&2
  exit 1
fi

export WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland
echo "Window tests on Wayland (weston $(weston --version | sed 's/^weston //'), x11 backend on $DISPLAY)"
status=0
(cd "$build" && ctest -L window --output-on-failure "$@") || status=$?
if ! kill -0 "$weston_pid" 2>/dev/null; then
  cat "$runtime/weston.log" >&2
  echo "tests/wayland.sh: weston ended during the tests" >&2
  status=1
fi
exit "$status"
