#!/usr/bin/env bash
# A screen reader that has read the Photos table, on a rig of 128 simulated
# cameras: five Shoot All fill the table, 10,000 of its cells are read
# through the accessibility bus, and another Shoot All reaches the table in
# fewer insertions than it has photos (each insertion costs the table in
# proportion to the cells read). The main thread's longest stall in the
# shots before and after the reads is printed.
# Usage (under xvfb-run): photorows_test.sh <vistrel4>
# It runs itself again inside a private D-Bus session.
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
tag=photorows
bound=120
. "$here/a11ysession.sh"
connected() { grep -q "cameras: 128 connected" "$log"; }
free_port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The External API on free loopback ports: the test shoots and pings through it.
api_port=$(free_port)
pub_port=$(free_port)
data="$home/.local/share/Vistrel 4"
mkdir -p "$data"
printf '{"enableAPI": true, "apiServerEndpoint": "tcp://127.0.0.1:%s", "apiPublisherEndpoint": "tcp://127.0.0.1:%s"}\n' \
  "$api_port" "$pub_port" >"$data/vistrel4_options.json"

export XDG_RUNTIME_DIR=$runtime
# The program first, then the bus: Qt joins it when it appears.
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$home" "${gl_env[@]}" VISTREL4_SIMULATED_CAMERAS=128 \
  QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$exe" >"$log" 2>&1 &
pid=$!
wait_for "the window" has_window
wait_for "128 connected in the log" connected
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
/usr/bin/python3 "$here/photorows_test.py" "$pid" "tcp://127.0.0.1:$api_port" || fail "the shots after the reads failed"
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=
[ $rc -eq 0 ] || fail "SIGTERM gave exit code $rc"
echo "ok: a Shoot All after 10,000 cells read reaches the Photos table in fewer insertions than photos"
