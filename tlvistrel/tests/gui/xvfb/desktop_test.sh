#!/usr/bin/env bash
# The desktop program under a virtual X server, as a person would use it:
# three simulated cameras in a fresh HOME, the window found and focused, Z
# pressed, three photo files on disk, a screenshot, SIGTERM ending it with
# exit code 0 and the layout saved; -m still shows the window (no tray here);
# the camera thread and the External API run before the window is built;
# ended while photos download, a small window stands in until they are saved;
# without a display it says so and exits 1.
# Usage (under xvfb-run): desktop_test.sh <vistrel4> [<screenshot folder>]
set -uo pipefail
# Mesa unloads its GL driver when the program closes its X display, before
# the leak check at exit, so the blocks the driver keeps for the process
# would be reported from an unknown module; preloaded, the driver stays and
# the GL suppressions apply.
dri=$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -1)
gl_env=()
[ -n "$dri" ] && gl_env=(LD_PRELOAD="$dri" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
exe=$1
shots=${2:-}
bound=120  # seconds any one wait may take before the test fails (a loaded machine)

home=$(mktemp -d "${TMPDIR:-/tmp}/vistrel-desktop-XXXXXX")
trap 'kill -KILL $pid 2>/dev/null; rm -rf "$home"' EXIT
pid=
log=$home/stdout.txt
fail() { echo "FAIL: $*"; echo "--- program output (tail)"; tail -40 "$log"; exit 1; }
# Polls the condition until it holds, at most $bound seconds.
wait_for() {
  local what=$1; shift
  local end=$((SECONDS + bound))
  until "$@"; do
    [ $SECONDS -lt $end ] || fail "waited $bound s for: $what"
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for: $what"
    sleep 0.1
  done
}
start() {
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$home" "${gl_env[@]}" VISTREL4_SIMULATED_CAMERAS=3 \
    QT_QPA_PLATFORM=xcb "$exe" "$@" >"$log" 2>&1 &
  pid=$!
}
stop() {
  kill -TERM "$pid"
  wait "$pid"
  local rc=$?
  pid=
  return $rc
}
window() { xdotool search --onlyvisible --name '^Vistrel 4$' 2>/dev/null | head -1; }
has_window() { [ -n "$(window)" ]; }
photos() { find "$home/Pictures/Vistrel 4" -name '*.jpg' 2>/dev/null | wc -l; }
three_photos() { [ "$(photos)" -ge 3 ]; }
connected() { grep -q "cameras: 3 connected" "$log"; }

# ---- Z fires every camera -------------------------------------------------------------------
start
wait_for "the window" has_window
wait_for "3 connected in the log" connected
wid=$(window)
# Z again every few seconds while no shot was asked for: on a loaded machine
# the first key can reach the window before Qt has taken its focus, and a key
# without a focus window is dropped.
shot_asked() { grep -q "camera request: Shoot" "$log"; }
pressed=0
press_until_asked() {
  if ! shot_asked && [ $((SECONDS - pressed)) -ge 5 ]; then
    xdotool windowfocus --sync "$wid" || fail "cannot focus the window"
    xdotool key --window "$wid" z
    pressed=$SECONDS
  fi
  three_photos
}
wait_for "three photo files" press_until_asked
[ "$(photos)" -eq 3 ] || fail "$(photos) photo files for three cameras"
if [ -n "$shots" ]; then
  mkdir -p "$shots"
  import -window root "$shots/desktop.png" || fail "import could not take the screenshot"
fi
stop || fail "SIGTERM gave exit code $?"
grep -q "windowState" "$home/.config/Tarvello/Vistrel4.conf" || fail "the layout was not saved at exit"
echo "ok: Z saved three photos; SIGTERM exited 0 with the layout saved"

# ---- -m on a desktop without a tray shows the window --------------------------------------------
start -m
wait_for "the window with -m" has_window
grep -q "no system tray" "$log" || fail "no Warning about the missing tray"
stop || fail "SIGTERM after -m gave exit code $?"
echo "ok: -m shows the window on a desktop without a tray"

# ---- The cameras and the External API start before the window is built ---------------------------
# Read from the log's order: the image thread is the step before the window's
# build (settings files no longer block, so nothing can hold the build).
data="$home/.local/share/Vistrel 4"
printf '{ "enableAPI": true, "apiServerEndpoint": "ipc://%s/api-rep", "apiPublisherEndpoint": "ipc://%s/api-pub" }\n' \
  "$home" "$home" >"$data/vistrel4_options.json"
start
wait_for "the window" has_window
wait_for "3 connected in the log" connected
line_of() { grep -n -m1 -F "$1" "$log" | cut -d: -f1; }
window_at=$(line_of "starting image thread")
[ -n "$window_at" ] || fail "no line for the step before the window's build"
for what in "starting camera thread" "opened External API req/rep server on" "opened External API event publisher on"; do
  at=$(line_of "$what")
  [ -n "$at" ] || fail "no line \"$what\""
  [ "$at" -lt "$window_at" ] || fail "\"$what\" came after the window's build began"
done
stop || fail "SIGTERM gave exit code $?"
echo "ok: the camera thread and the External API start before the window is built"

# ---- Ended while photos download: a small window says so until they are saved -------------------
# The External API gives the simulated cameras a large sample (about 6 s over
# the simulated link, so that a main thread slowed by a loaded machine still
# answers the Shoot well before the downloads end) and shoots them all;
# SIGTERM comes while they download.
samples="$data/samples"
mkdir -p "$samples"
{ printf '\xff\xd8'; head -c $((192 << 20)) /dev/zero | tr '\0' x; } >"$samples/large.jpg"
printf '{ "enableAPI": true, "apiServerEndpoint": "ipc://%s/api-rep", "apiPublisherEndpoint": "ipc://%s/api-pub" }\n' \
  "$home" "$home" >"$data/vistrel4_options.json"
start
wait_for "the window" has_window
wait_for "3 connected in the log" connected
/usr/bin/python3 - "$home" "$samples" <<'PY' || fail "the External API did not shoot"
import json, sys, zmq
ctx = zmq.Context()
req = ctx.socket(zmq.REQ)
req.setsockopt(zmq.RCVTIMEO, 60000)
req.setsockopt(zmq.LINGER, 0)
req.connect("ipc://%s/api-rep" % sys.argv[1])
for r in ({"msg_type": "Request", "msg_id": "SetConfig", "ConfigKey": "tlcamera.test_photo_path",
           "ConfigValue": sys.argv[2]},
          {"msg_type": "Request", "msg_id": "Shoot", "CameraSelection": "All"}):
    req.send(json.dumps(r).encode())
    if json.loads(req.recv())["msg_result"] is not True:
        sys.exit(1)
PY
main_wid=$(window)
kill -TERM "$pid"
# The main window goes; a small one of the same name takes its place.
finishing() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Vistrel 4$' 2>/dev/null); do
    [ "$w" != "$main_wid" ] && return 0
  done
  return 1
}
wait_for "the finishing window" finishing
if [ -n "$shots" ]; then
  import -window root "$shots/desktop_finishing.png" || fail "import could not take the screenshot"
fi
wait "$pid"
rc=$?
pid=
[ $rc -eq 0 ] || fail "SIGTERM while downloading gave exit code $rc"
saved=$(sed -n '/exit due to signal interrupt/,$p' "$log" | grep -c "photo [0-9]* saved: ")
[ "$saved" -eq 3 ] || fail "$saved saved lines after the signal for three photos"
echo "ok: ended while downloading, a small window stood in until the three photos were saved"

# ---- No display: a clear Error and exit code 1 --------------------------------------------------
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" "$exe" >"$log" 2>&1
rc=$?
[ $rc -eq 1 ] || fail "without a display the exit code was $rc"
grep -q -- "--cli" "$log" || fail "the Error does not name --cli"
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:987 HOME="$home" "$exe" >"$log" 2>&1
rc=$?
[ $rc -eq 1 ] || fail "with a display that does not answer the exit code was $rc"
grep -q "does not answer" "$log" || fail "no Error naming the display that does not answer"
echo "ok: no display exits 1 naming --cli"
