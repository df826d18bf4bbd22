#!/usr/bin/env bash
# The desktop program read through the accessibility bus, as a screen reader
# reads it: three simulated cameras in a fresh HOME, the camera table found by
# its name with its headers and a camera's name, a photo row after Z, the
# shoot button pressed by its action, every icon-only button named, and an
# option set through Ctrl+O that the options file keeps over a restart.
# Usage (under xvfb-run): a11y_test.sh <vistrel4>
# It runs itself again inside a private D-Bus session.
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
tag=a11y
bound=60
. "$here/a11ysession.sh"

start_with_bus 3
/usr/bin/python3 "$here/a11y_test.py" "$pid" "$(window)" || fail "the accessibility reads failed"
end_program
options="$home/.local/share/Vistrel 4/vistrel4_options.json"
grep -q '"persistPhotos": true' "$options" || fail "the option set in the dialog is not in the options file"
# A restart reads it and the save at its exit keeps it.
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$home" "${gl_env[@]}" VISTREL4_SIMULATED_CAMERAS=0 \
  QT_QPA_PLATFORM=xcb "$exe" >"$log" 2>&1 &
pid=$!
wait_for "the window after a restart" has_window
end_program "after the restart"
grep -q '"persistPhotos": true' "$options" || fail "the option did not survive a restart"
echo "ok: tables, photo row, shoot action, icon-only buttons, an option set by Ctrl+O read through AT-SPI"
