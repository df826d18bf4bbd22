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

read -r width height < <(xdotool getdisplaygeometry)
start_with_bus 32
shot=
[ -n "$shots" ] && mkdir -p "$shots" && shot="$shots/desktop_every_dock_${width}x${height}.png"
/usr/bin/python3 "$here/layout_test.py" "$pid" "$width" "$height" "$shot" "$log" || fail "the window does not fit the screen"
end_program
echo "ok: every dock on at ${width}x${height}: the window and each dock's title on the screen; off again, its size back"
