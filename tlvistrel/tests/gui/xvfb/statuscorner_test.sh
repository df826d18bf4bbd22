#!/usr/bin/env bash
# The status corner of the desktop on a rig of 32 simulated cameras, read
# through the accessibility bus and a screenshot: Z pressed twice, 100 ms
# apart, leaves cameras out of the second shot (they are still busy), and the
# corner and its light say so in orange; so does a second Shoot from the
# External API at once after a first, the tooltip naming each camera the
# reply named; so does a Shoot All from the External API and Z 50 ms apart,
# in either order, the corner never ending green; Cameras > Clocks > Check
# camera clocks, which some simulated cameras fail, is told in orange, its
# tooltip naming the cameras, until a shot; with 12 of the 32 cameras gone it
# counts them as lost in orange, and the camera-lost popup names them, every
# line of its list whole; with the popup open, Z on the window or on the
# popup fires the 20 cameras left, and so does Z after it is closed.
# Usage (under xvfb-run): statuscorner_test.sh <vistrel4> [<screenshot folder>]
# It runs itself again inside a private D-Bus session.
exe=$1
shots=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
tag=corner
bound=120
. "$here/a11ysession.sh"

# The External API on free loopback ports: the test takes cameras away through it.
with_api

start_with_bus 32
/usr/bin/python3 "$here/statuscorner_test.py" "$pid" "$(window)" "tcp://127.0.0.1:$api_port" "$log" "$shots" ||
  fail "the status corner's reads failed"
end_program
echo "ok: the corner tells a shot that left cameras out, overlapping or not, a failed command and lost cameras, in orange; the popup names the lost and leaves Z to the cameras left"
