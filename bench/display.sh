# SPDX-License-Identifier: MIT
# Sourced by the window scripts: when no DISPLAY is set, starts a private
# Xvfb on the first free display from :91, exports DISPLAY and stops the
# server when the script exits.
ombrix_start_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local n
  for n in $(seq 91 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    ombrix_xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && return 0; sleep 0.1; done
  done
  echo "Could not start Xvfb" >&2
  return 1
}

ombrix_stop_display() {
  if [ -n "${ombrix_xvfb_pid:-}" ]; then kill "$ombrix_xvfb_pid" 2>/dev/null || true; fi
}
