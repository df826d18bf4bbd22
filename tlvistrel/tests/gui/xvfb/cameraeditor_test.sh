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

start_with_bus 3
/usr/bin/python3 "$here/cameraeditor_test.py" "$pid" "$(window)" "$log" || fail "the property editor sent a value or kept the keys"
end_program
echo "ok: Escape ends the property edit, Down moves a row and sends nothing; a pick still sends"
