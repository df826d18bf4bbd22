#!/usr/bin/env bash
# The desktop at rig scale on a 1024x768 screen (run it under xvfb-run -s
# "-screen 0 1024x768x24"), 32 simulated cameras, read through the
# accessibility bus and real key presses: W, then Down, with Camera Controls
# behind another dock's tab and then closed, in Multiple mode, sets White
# Balance only once its box is on the screen, and a box behind a tab takes
# no key; the dock's float button says it floats; 20 cameras lost, a shot,
# then all back: the popup closes and the corner reads "32 ready" in green,
# the miss kept in its tooltip; a rollback's question counts the photos it
# takes and the corner keeps count and outcome at its narrowest; restarted
# with the photo display off, the Capture tab says so and how to turn it on.
# With a folder given, its screenshots go there (keys_w_raised_*,
# statuscorner_all_back_*, statuscorner_rollback_*, capture_display_off_*).
# Usage (under xvfb-run): rigscale_test.sh <vistrel4> [<screenshot folder>]
# It runs itself again inside a private D-Bus session.
exe=$1
shots=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
tag=rigscale
bound=120
. "$here/a11ysession.sh"

read -r width height < <(xdotool getdisplaygeometry)
[ -n "$shots" ] && mkdir -p "$shots"
with_api
start_with_bus 32
/usr/bin/python3 "$here/rigscale_test.py" rig "$pid" "$(window)" "tcp://127.0.0.1:$api_port" "$log" "$shots" \
  "${width}x${height}" || fail "the desktop at rig scale"
end_program
# The photo display off, as the Options dialog leaves it for the next start.
with_api '"enablePhotoDisplay": false'
start_again 32
/usr/bin/python3 "$here/rigscale_test.py" display-off "$pid" "$(window)" "tcp://127.0.0.1:$api_port" "$log" "$shots" \
  "${width}x${height}" || fail "the Capture tab with the photo display off"
end_program "with the photo display off"
echo "ok: at ${width}x${height} a property key acts where it is seen, the popup and the corner follow the rig, the counts stay, the words say what happens"
