#!/usr/bin/env bash
# The display's Cameras window in its main slot on a laptop's screen shows a
# tile for each camera before any photo: 128 simulated cameras in a fresh
# HOME on the virtual X server's screen (run it under xvfb-run -s "-screen 0
# 1366x768x24"), the main slot set to the Cameras window in the options file,
# every dock of the main window switched on through the accessibility bus;
# the tiles hold the cameras' names, then, with live view on (External API),
# their frames; after a restart, with the window layout and the display's
# kept, the same, and then, with half the cameras gone, their tiles framed in
# red. With a folder given, the screen after the restart is saved there as
# cameras_window_restarted.png (the names),
# cameras_window_restarted_liveview.png (the frames) and
# cameras_window_restarted_lost.png (half of them lost).
# Usage (under xvfb-run): cameraswindow_test.sh <vistrel4> [<screenshot folder>]
# It runs itself again inside a private D-Bus session.
exe=$1
shots=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
tag=cameraswindow
bound=120
cameras=128
. "$here/a11ysession.sh"

with_api '"sceneLayouts": ["FBCDE"], "showCameraLostPopup": false'
[ -n "$shots" ] && mkdir -p "$shots"
for run in first restarted; do
  if [ $run = first ]; then start_with_bus $cameras; else start_again $cameras; fi
  wait_for "the External API" grep -q "opened External API req/rep server on:" "$log"
  shot=
  [ -n "$shots" ] && [ $run = restarted ] && shot="$shots/cameras_window_restarted.png"
  /usr/bin/python3 "$here/cameraswindow_test.py" "$pid" "$run" "$api_port" "$cameras" "$shot" ||
    fail "the Cameras window in the $run run"
  grep -q "photo [0-9]* saved: " "$log" && fail "a photo was taken in the $run run"
  end_program "after the $run run"
done
echo "ok: $cameras cameras' tiles in the Cameras window before any photo, names then frames, and again after a restart, then half of them lost and framed in red"
