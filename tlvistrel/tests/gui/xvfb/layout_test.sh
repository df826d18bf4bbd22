#!/usr/bin/env bash
# The main window on a laptop's screen, as a photographer turns on every dock:
# 32 simulated cameras in a fresh HOME on the virtual X server's screen (run
# it under xvfb-run -s "-screen 0 1366x768x24", or 1024x768), every dock
# switched on from the Display menu through the accessibility bus; the window
# stays on the screen with each dock's title bar (or its tab) on it, a long
# status text (Z twice) moves nothing, switching the docks off again gives the
# window its size back, and at 800x500 every tab is in reach. With a folder
# given, the screen with every dock on, after two Shoot Alls (Z) have filled
# the display's filmstrip, is saved there as
# desktop_every_dock_<width>x<height>.png (with the long text: _busy.png; the
# small window: _800x500.png).
# Usage (under xvfb-run): layout_test.sh <vistrel4> [<screenshot folder>]
# It runs itself again inside a private D-Bus session.
exe=$1
shots=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
tag=layout
bound=60
. "$here/a11ysession.sh"
connected() { grep -q "cameras: 32 connected" "$log"; }

read -r width height < <(xdotool getdisplaygeometry)
export XDG_RUNTIME_DIR=$runtime
# The program first, then the bus: Qt joins it when it appears.
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$home" "${gl_env[@]}" VISTREL4_SIMULATED_CAMERAS=32 \
  QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$exe" >"$log" 2>&1 &
pid=$!
wait_for "the window" has_window
wait_for "32 connected in the log" connected
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
shot=
[ -n "$shots" ] && mkdir -p "$shots" && shot="$shots/desktop_every_dock_${width}x${height}.png"
/usr/bin/python3 "$here/layout_test.py" "$pid" "$width" "$height" "$shot" "$log" || fail "the window does not fit the screen"
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=
[ $rc -eq 0 ] || fail "SIGTERM gave exit code $rc"
echo "ok: every dock on at ${width}x${height}: the window and each dock's title on the screen; off again, its size back"
