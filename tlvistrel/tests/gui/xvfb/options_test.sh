#!/usr/bin/env bash
# The Options dialog on a laptop's screen: a fresh HOME whose options hold a
# long session name and filename expression, the program on the virtual X
# server's screen (run it under xvfb-run -s "-screen 0 1024x768x24"), the
# dialog opened with Ctrl+O and turned to its Name Policy page, where the
# preview of that name stands: the whole dialog, its OK, Apply and Cancel
# included, stays on the screen. With a folder given, the screen is saved
# there as dialog_options_long_<width>x<height>.png.
# Usage (under xvfb-run): options_test.sh <vistrel4> [<screenshot folder>]
# It runs itself again inside a private D-Bus session.
exe=$1
shots=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
tag=options
bound=60
. "$here/a11ysession.sh"

read -r width height < <(xdotool getdisplaygeometry)
data="$home/.local/share/Vistrel 4"
mkdir -p "$data"
session=Autumn_wedding_of_Anna_Smith_and_Robert_Jones_at_the_old_mill_in_the_hills_second_day
printf '{"sessionName": "%s", "filenameExpression": "%s"}\n' "$session" \
  '[N]/[D]_[T]_[C]_[X]_[A]_[B]_Wedding_Smith_and_Jones_[S4]' >"$data/vistrel4_options.json"
start_again 2
main=$(window)
xdotool windowfocus --sync "$main"
xdotool key --window "$main" ctrl+o
dialog() { xdotool search --onlyvisible --name '^Vistrel 4 Options$' 2>/dev/null | head -1; }
has_dialog() { [ -n "$(dialog)" ]; }
wait_for "the Options dialog after Ctrl+O" has_dialog
d=$(dialog)
# Its first page holds the photo folder's line, which passes Ctrl+Tab on to
# the page's tabs: the next page is Name Policy.
xdotool windowfocus --sync "$d"
xdotool key --window "$d" ctrl+Tab
on_screen() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$d")"
  geometry="${WIDTH}x${HEIGHT}+${X}+${Y}"
  [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le "$width" ] && [ $((Y + HEIGHT)) -le "$height" ]
}
geometry=
wait_for "the Options dialog whole on the ${width}x${height} screen (last at $geometry)" on_screen
grep -q "ASSERT" "$log" && fail "an assertion in the log"
if [ -n "$shots" ]; then
  mkdir -p "$shots"
  sleep 0.5  # the page switch painted, for the picture
  import -window root "$shots/dialog_options_long_${width}x${height}.png"
fi
xdotool key --window "$d" Escape
end_program
echo "ok: the Options dialog with a long expression at $geometry on the ${width}x${height} screen"
