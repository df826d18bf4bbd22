#!/usr/bin/env bash
# The desktop program read through the accessibility bus, as a screen reader
# reads it: three simulated cameras in a fresh HOME, the camera table found by
# its name with its headers and a camera's name, a photo row after Z, the
# shoot button pressed by its action, every icon-only button named, and an
# option set through Ctrl+O that the options file keeps over a restart.
# Usage (under xvfb-run): a11y_test.sh <vistrel4>
# It runs itself again inside a private D-Bus session.
set -uo pipefail
# Mesa unloads its GL driver when the program closes its X display, before
# the leak check at exit, so the blocks the driver keeps for the process
# would be reported from an unknown module; preloaded, the driver stays and
# the GL suppressions apply.
dri=$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -1)
gl_env=()
[ -n "$dri" ] && gl_env=(LD_PRELOAD="$dri" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${TL_A11Y_SESSION:-}" ]; then
  TL_A11Y_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi
bound=60

home=$(mktemp -d "${TMPDIR:-/tmp}/vistrel-a11y-XXXXXX")
runtime=$(mktemp -d "${TMPDIR:-/tmp}/vistrel-a11y-run-XXXXXX")
chmod 700 "$runtime"
pid=
bus=
trap 'kill -KILL $pid $bus 2>/dev/null; rm -rf "$home" "$runtime"' EXIT
log=$home/stdout.txt
fail() { echo "FAIL: $*"; echo "--- program output (tail)"; tail -40 "$log"; exit 1; }
wait_for() {
  local what=$1; shift
  local end=$((SECONDS + bound))
  until "$@"; do
    [ $SECONDS -lt $end ] || fail "waited $bound s for: $what"
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for: $what"
    sleep 0.2
  done
}
window() { xdotool search --onlyvisible --name '^Vistrel 4$' 2>/dev/null | head -1; }
has_window() { [ -n "$(window)" ]; }
connected() { grep -q "cameras: 3 connected" "$log"; }

export XDG_RUNTIME_DIR=$runtime
# The program first, then the bus: Qt joins it when it appears.
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$home" "${gl_env[@]}" VISTREL4_SIMULATED_CAMERAS=3 \
  QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$exe" >"$log" 2>&1 &
pid=$!
wait_for "the window" has_window
wait_for "3 connected in the log" connected
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
/usr/bin/python3 "$here/a11y_test.py" "$pid" "$(window)" || fail "the accessibility reads failed"
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=
[ $rc -eq 0 ] || fail "SIGTERM gave exit code $rc"
options="$home/.local/share/Vistrel 4/vistrel4_options.json"
grep -q '"persistPhotos": true' "$options" || fail "the option set in the dialog is not in the options file"
# A restart reads it and the save at its exit keeps it.
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$home" "${gl_env[@]}" VISTREL4_SIMULATED_CAMERAS=0 \
  QT_QPA_PLATFORM=xcb "$exe" >"$log" 2>&1 &
pid=$!
wait_for "the window after a restart" has_window
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=
[ $rc -eq 0 ] || fail "SIGTERM after the restart gave exit code $rc"
grep -q '"persistPhotos": true' "$options" || fail "the option did not survive a restart"
echo "ok: tables, photo row, shoot action, icon-only buttons, an option set by Ctrl+O read through AT-SPI"
