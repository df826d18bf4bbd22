#!/usr/bin/env bash
# The status corner of the desktop on a rig of 32 simulated cameras, read
# through the accessibility bus and a screenshot: Z pressed twice, 100 ms
# apart, leaves cameras out of the second shot (they are still busy), and the
# corner and its light say so in orange; with 12 of the 32 cameras gone it
# counts them as lost in orange, and the camera-lost popup names them, every
# line of its list whole.
# Usage (under xvfb-run): statuscorner_test.sh <vistrel4> [<screenshot folder>]
# It runs itself again inside a private D-Bus session.
exe=$1
shots=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
tag=corner
bound=120
. "$here/a11ysession.sh"
connected() { grep -q "cameras: 32 connected" "$log"; }
free_port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The External API on free loopback ports: the test takes cameras away through it.
api_port=$(free_port)
pub_port=$(free_port)
data="$home/.local/share/Vistrel 4"
mkdir -p "$data"
printf '{"enableAPI": true, "apiServerEndpoint": "tcp://127.0.0.1:%s", "apiPublisherEndpoint": "tcp://127.0.0.1:%s"}\n' \
  "$api_port" "$pub_port" >"$data/vistrel4_options.json"

export XDG_RUNTIME_DIR=$runtime
# The program first, then the bus: Qt joins it when it appears.
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$home" "${gl_env[@]}" VISTREL4_SIMULATED_CAMERAS=32 \
  QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$exe" >"$log" 2>&1 &
pid=$!
wait_for "the window" has_window
wait_for "32 connected in the log" connected
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
/usr/bin/python3 "$here/statuscorner_test.py" "$pid" "$(window)" "tcp://127.0.0.1:$api_port" "$log" "$shots" ||
  fail "the status corner's reads failed"
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=
[ $rc -eq 0 ] || fail "SIGTERM gave exit code $rc"
echo "ok: the corner tells a shot that left cameras out and lost cameras, in orange; the popup names the lost"
