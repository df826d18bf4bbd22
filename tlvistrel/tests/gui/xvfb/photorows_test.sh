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

# The External API on free loopback ports: the test shoots and pings through it.
with_api

start_with_bus 128
/usr/bin/python3 "$here/photorows_test.py" "$pid" "tcp://127.0.0.1:$api_port" || fail "the shots after the reads failed"
end_program
echo "ok: a Shoot All after 10,000 cells read reaches the Photos table in fewer insertions than photos"
