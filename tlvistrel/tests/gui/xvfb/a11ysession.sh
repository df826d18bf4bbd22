# Sourced by the process tests that read the desktop through the
# accessibility bus under xvfb-run, with the test's own arguments in force.
# The test sets `tag` (its temporary folders' name) and `bound` (the seconds a
# wait may take) first. This runs the test again inside a private D-Bus
# session, makes a fresh HOME ($home) and runtime folder, both removed at exit
# with the program ($pid) and the bus ($bus), and defines fail, wait_for,
# window and has_window over the program's output ($log), and the steps the
# tests share: with_api, start_with_bus, start_again and end_program.
set -uo pipefail
# Mesa unloads its GL driver when the program closes its X display, before
# the leak check at exit, so the blocks the driver keeps for the process
# would be reported from an unknown module; preloaded, the driver stays and
# the GL suppressions apply.
dri=$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -1)
gl_env=()
[ -n "$dri" ] && gl_env=(LD_PRELOAD="$dri" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
if [ -z "${TL_A11Y_SESSION:-}" ]; then
  TL_A11Y_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/vistrel-$tag-XXXXXX")
runtime=$(mktemp -d "${TMPDIR:-/tmp}/vistrel-$tag-run-XXXXXX")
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
free_port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# The External API on free loopback ports ($api_port, $pub_port), written to
# the fresh HOME's options file before the program starts, with the options
# given as JSON members in $1 (none by default).
with_api() {
  api_port=$(free_port)
  pub_port=$(free_port)
  local data="$home/.local/share/Vistrel 4"
  mkdir -p "$data"
  printf '{"enableAPI": true, "apiServerEndpoint": "tcp://127.0.0.1:%s", "apiPublisherEndpoint": "tcp://127.0.0.1:%s"%s}\n' \
    "$api_port" "$pub_port" "${1:+, $1}" >"$data/vistrel4_options.json"
}
# The program with $1 simulated cameras, then the bus: Qt joins it when it
# appears. Returns once the window is up and every camera connected.
start_with_bus() {
  start_again "$1"
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  bus=$!
}
# The program with $1 simulated cameras once more, after end_program, on the
# bus start_with_bus started (a bus of its own would leave the readers on the
# first one's).
start_again() {
  local cameras=$1
  export XDG_RUNTIME_DIR=$runtime
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$home" "${gl_env[@]}" \
    VISTREL4_SIMULATED_CAMERAS="$cameras" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \
    "$exe" >"$log" 2>&1 &
  pid=$!
  wait_for "the window" has_window
  wait_for "$cameras connected in the log" grep -q "cameras: $cameras connected" "$log"
}
# SIGTERM to the program; fails unless it ends with exit code 0.
end_program() {
  kill -TERM "$pid"
  wait "$pid"
  local rc=$?
  pid=
  [ $rc -eq 0 ] || fail "SIGTERM${1:+ $1} gave exit code $rc"
}
