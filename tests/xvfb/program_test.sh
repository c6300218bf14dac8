#!/usr/bin/env bash
# The real program on a virtual display, driven as a user would: eight space presses with the
# synthetic camera, then the close button; a camera that cannot be opened; no display at all.
# Usage: program_test.sh MORVALA CLOSE-REQUEST-PROGRAM
set -euo pipefail
morvala=$1
close_request=$2
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"

begin_program_test "program test"
start_virtual_display "$scratch" || fail "no virtual display"
run_synthetic_session "$close_request" "$morvala"

# A camera that cannot be opened: its reason, the error box, and exit code 1 once dismissed.
MORVALA_CAMERA="$scratch/no such clip.mp4" "$morvala" 2>"$scratch/err" &
program=$!
box=$(wait_for_window Error) || fail "no error box appeared"
# Without a window manager nothing has the focus, which xdotool reports; the key still lands.
xdotool key --window "$box" Return 2>/dev/null
wait_for_program
[ "$status" = 1 ] || fail "the camera failure ended with exit code $status, not 1"
grep -q "no such clip.mp4: cannot open" "$scratch/err" || fail "the camera's reason is missing"
grep -qx "Error: cannot connect to camera!" "$scratch/err" || fail "the box's text is missing"

# Killed while its error box is up, the program takes the box with it.
no_error_box() { ! window_titled Error >/dev/null; }
MORVALA_CAMERA="$scratch/no such clip.mp4" "$morvala" 2>"$scratch/err" &
program=$!
wait_for_window Error >/dev/null || fail "no error box appeared"
kill "$program"
wait_for_program
wait_for no_error_box || fail "the error box outlived the killed program"

# No display at all: one line says so, and the exit code is 1.
status=0
env -u DISPLAY MORVALA_CAMERA=synthetic "$morvala" 2>"$scratch/err" || status=$?
[ "$status" = 1 ] || fail "without a display the exit code is $status, not 1"
grep -q "cannot open a window" "$scratch/err" || fail "without a display nothing says why"

# A display the program does not have: one line says so, and the exit code is 1.
status=0
MORVALA_DISPLAY=headless MORVALA_CAMERA=synthetic "$morvala" 2>"$scratch/err" || status=$?
[ "$status" = 1 ] || fail "MORVALA_DISPLAY=headless ended with exit code $status, not 1"
grep -qx "morvala: MORVALA_DISPLAY=headless: no such display (the program has sdl only)" \
    "$scratch/err" || fail "MORVALA_DISPLAY=headless: $(cat "$scratch/err")"

echo "program test: passed"
