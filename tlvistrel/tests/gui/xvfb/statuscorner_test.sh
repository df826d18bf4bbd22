#!/usr/bin/env bash
# The status corner of the desktop on a rig of 32 simulated cameras, read
# through the accessibility bus and a screenshot: Z pressed twice, 100 ms
# apart, leaves cameras out of the second shot (they are still busy), and the
# corner says so in orange; with 12 of the 32 cameras gone it counts them as
# lost in orange, and the camera-lost popup names them.
# Usage (under xvfb-run): statuscorner_test.sh <vistrel4> [<screenshot folder>]
# It runs itself again inside a private D-Bus session.
set -uo pipefail
# Mesa's driver preloaded so the GL leak suppressions apply (see desktop_test.sh).
dri=$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -1)
gl_env=()
[ -n "$dri" ] && gl_env=(LD_PRELOAD="$dri" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
exe=$1
shots=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${TL_A11Y_SESSION:-}" ]; then
  TL_A11Y_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi
bound=120

home=$(mktemp -d "${TMPDIR:-/tmp}/vistrel-corner-XXXXXX")
runtime=$(mktemp -d "${TMPDIR:-/tmp}/vistrel-corner-run-XXXXXX")
chmod 700 "$runtime"
pid=
bus=
trap 'kill -KILL $pid $bus 2>/dev/null; rm -rf "$home" "$runtime"' EXIT
log=$home/stdout.txt
fail() { echo "FAIL: $*"; echo "--- program output (tail)"; tail -40 "$log"; exit 1; }
wait_for() {
  local what=$1; shift
  local end=$((SECONDS + bound))
  until "$@"; do
    [ $SECONDS -lt $end ] || fail "waited $bound s for: $what"
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for: $what"
    sleep 0.2
  done
}
window() { xdotool search --onlyvisible --name '^Vistrel 4$' 2>/dev/null | head -1; }
has_window() { [ -n "$(window)" ]; }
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
