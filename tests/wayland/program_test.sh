#!/usr/bin/env bash
# The real program as a native Wayland client under a real compositor, headless, driven as a
# user would: the prompts, eight space presses, the distance and the coloured square, the
# window closed through the compositor, exit code 0; a camera that cannot be opened: the error
# box, dismissed with Return, exit code 1.
#   weston: output scale 1, decorations drawn by the program (libdecor), its close button
#           clicked; also: Wayland chosen when an X display is there too, X11 when
#           SDL_VIDEODRIVER says so, and a compositor without a seat refused without a crash.
#   sway:   output scale 2, decorations drawn by sway, the window closed as sway's kill does.
# Usage: program_test.sh weston MORVALA WESTON-TEST-SEAT-MODULE
#        program_test.sh sway MORVALA
# SHOTS=FOLDER keeps the screenshots.
set -euo pipefail
compositor=$1
morvala=$2
seat_module=${3:+$(realpath "$3")}
scripts=$(dirname "$0")/../../scripts
source "$scripts/lib/xvfb.sh"
source "$scripts/lib/wayland.sh"

begin_program_test "$compositor test"
stop_more() { stop_compositors; }
shots=${SHOTS:-$scratch/shots}
mkdir -p "$shots"

case $compositor in
    weston) scale=1; start_weston "$seat_module" $scale || fail "weston did not start" ;;
    sway) scale=2; start_sway $scale || fail "sway did not start" ;;
    *) echo "usage: $0 weston|sway MORVALA [MODULE]" >&2; exit 2 ;;
esac
# Only Wayland is there, as in a session without XWayland.
unset DISPLAY SDL_VIDEODRIVER MORVALA_DISPLAY

# Takes the inside of the window titled $1 into $2, brought back to the program's own pixels,
# and fails unless it is the program's size enlarged by the output's scale, pixel for pixel.
take_window() {
    local title=$1 file=$2 x y width height
    read -r x y width height < <(window_content "$title") || return 1
    local raw=$scratch/raw.png
    shoot "$raw" "$x" "$y" "$width" "$height" || return 1
    convert "$raw" -sample "$((100 / scale))%" "$file"
    window_size="$width x $height"
    # Sharp: every program pixel is a whole block of the same colour on the screen.
    [ "$(convert "$file" -sample "$((scale * 100))%" "$raw" -metric AE -compare \
        -format '%[distortion]' info: 2>/dev/null)" = 0 ] || sharp=no
}

# --- a whole session ---
MORVALA_CAMERA=synthetic "$morvala" 2>"$scratch/err" &
program=$!
wait_for window_content Morvala >/dev/null || fail "no window titled Morvala appeared"
shot=$shots/$compositor-collecting.png
sharp=yes
prompts_shown() {
    take_window Morvala "$shot" &&
        [ "$(pixels_of_colour "$shot" '#FFFFFF' 200x18+60+112)" -ge 20 ] &&
        [ "$(pixels_of_colour "$shot" '#FFFFFF' 300x16+10+222)" -ge 20 ]
}
wait_for prompts_shown || fail "the prompts are not shown"
[ "$window_size" = "320 x 240" ] || fail "the window's inside is $window_size, not 320 x 240"
[ "$sharp" = yes ] || fail "the picture is not enlarged pixel for pixel by $scale"
press space space space space space space space space || fail "space could not be pressed"
shot=$shots/$compositor-recognising.png
recognising() { take_window Morvala "$shot" && shows_distance "$shot"; }
wait_for recognising || fail "after eight presses no distance is shown, or a prompt is"
problem=$(patch_frame_problem "$shot") || fail "$problem"
# The whole desktop, with the decorations, for whoever looks.
shoot "$shots/$compositor-desktop.png" || true
close_window Morvala || fail "the window could not be closed"
wait_for_program
[ "$status" = 0 ] || fail "closing the window ended with exit code $status, not 0"

# --- a camera that cannot be opened ---
MORVALA_CAMERA="$scratch/no such clip.mp4" "$morvala" 2>"$scratch/err" &
program=$!
shot=$shots/$compositor-error.png
box_shown() {
    take_window Error "$shot" && [ "$(pixels_of_colour "$shot" '#000000' 300x40+0+0)" -ge 20 ]
}
wait_for box_shown || fail "no error box with its text appeared"
shoot "$shots/$compositor-error-desktop.png" || true
press Return || fail "Return could not be pressed"
wait_for_program
[ "$status" = 1 ] || fail "the camera failure ended with exit code $status, not 1"
grep -q "no such clip.mp4: cannot open" "$scratch/err" || fail "the camera's reason is missing"
grep -qx "Error: cannot connect to camera!" "$scratch/err" || fail "the box's text is missing"

if [ "$compositor" = weston ]; then
    # With an X display there too, Wayland is chosen; SDL_VIDEODRIVER=x11 chooses X11.
    wayland=$WAYLAND_DISPLAY
    start_virtual_display "$scratch" || fail "no virtual display"
    export WAYLAND_DISPLAY=$wayland
    MORVALA_CAMERA=synthetic "$morvala" 2>"$scratch/err" &
    program=$!
    wait_for window_content Morvala >/dev/null || fail "with both, the window is not on Wayland"
    window_titled Morvala >/dev/null && fail "with both, a window is on X11 too"
    close_window Morvala
    wait_for_program
    SDL_VIDEODRIVER=x11 MORVALA_CAMERA=synthetic "$morvala" 2>"$scratch/err" &
    program=$!
    wait_for_window Morvala >/dev/null || fail "SDL_VIDEODRIVER=x11 is not followed"
    window_content Morvala >/dev/null && fail "SDL_VIDEODRIVER=x11, yet the window is on Wayland"
    kill "$program"
    wait_for_program
    unset DISPLAY

    # A compositor without a seat: said why, exit code 1, no crash.
    start_weston "" 1 || fail "a second weston did not start"
    status=0
    MORVALA_CAMERA=synthetic timeout 20 "$morvala" 2>"$scratch/err" || status=$?
    [ "$status" = 1 ] || fail "without a seat the exit code is $status, not 1"
    grep -q "cannot open a window: the Wayland compositor wayland-test offers no seat" \
        "$scratch/err" || fail "without a seat nothing says why"
fi
echo "$compositor test: passed"
