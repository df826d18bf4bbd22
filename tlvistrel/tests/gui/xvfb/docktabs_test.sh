#!/usr/bin/env bash
# The docks tabbed together on a small screen leave no empty tab bar over
# the dock column: 32 simulated cameras in a fresh HOME on the virtual X
# server's screen (run it under xvfb-run -s "-screen 0 1024x768x24"), Script
# Controls, Recent Photos, Log, Camera Presets, Filename Options and Trigger
# Controls switched on from the Display menu one after the other through the
# accessibility bus, then the Log off: no tab bar without tabs shows in the
# window. Qt left one in some starts only, so the program is started afresh
# (its window layout gone) several times. With a folder given, the dock
# column of the last start is saved there as
# desktop_docks_tabbed_<width>x<height>.png.
# Usage (under xvfb-run): docktabs_test.sh <vistrel4> [<screenshot folder>]
# It runs itself again inside a private D-Bus session.
exe=$1
shots=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
tag=docktabs
bound=60
rounds=4
. "$here/a11ysession.sh"

read -r width height < <(xdotool getdisplaygeometry)
[ -n "$shots" ] && mkdir -p "$shots"
for round in $(seq 1 $rounds); do
  rm -rf "$home/.config"
  if [ "$round" -eq 1 ]; then start_with_bus 32; else start_again 32; fi
  shot=
  [ -n "$shots" ] && [ "$round" -eq "$rounds" ] && shot="$shots/desktop_docks_tabbed_${width}x${height}.png"
  /usr/bin/python3 "$here/docktabs_test.py" "$pid" "$width" "$height" "$shot" ||
    fail "start $round of $rounds: an empty tab bar shows over the docks"
  end_program "in start $round"
done
echo "ok: $rounds starts at ${width}x${height}: the docks tabbed, the Log off, no empty tab bar shown"
