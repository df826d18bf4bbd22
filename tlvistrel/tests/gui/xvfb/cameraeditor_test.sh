#!/usr/bin/env bash
# The Cameras tab's property editor driven with real X events: a double click
# on an Aperture cell opens its list, Escape closes it and ends the edit, and
# the Down key after it moves to the next row and sends the camera nothing;
# a value picked from the list still goes to its camera. Three simulated
# cameras; the table is found through the accessibility bus.
# Usage (under xvfb-run): cameraeditor_test.sh <vistrel4>
# It runs itself again inside a private D-Bus session.
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
tag=editor
bound=60
. "$here/a11ysession.sh"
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
/usr/bin/python3 "$here/cameraeditor_test.py" "$pid" "$(window)" "$log" || fail "the property editor sent a value or kept the keys"
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=
[ $rc -eq 0 ] || fail "SIGTERM gave exit code $rc"
echo "ok: Escape ends the property edit, Down moves a row and sends nothing; a pick still sends"
