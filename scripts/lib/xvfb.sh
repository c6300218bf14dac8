# Shell helpers for running Morvala on a virtual X display; sourced, not run.

# Polls a command until it succeeds, ten times a second for 20 seconds (or $wait_seconds) plus
# what the command itself takes: a sanitizer build on a busy machine is slow.
wait_for() {
    local attempt
    for attempt in $(seq $((${wait_seconds:-20} * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# Starts Xvfb on a display number it picks itself and exports DISPLAY. $1: a scratch folder.
# The caller stops it: kill "$XVFB_PID".
start_virtual_display() {
    local scratch=$1
    # -noreset: a server resetting after its last client left refuses the next connection.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$scratch/display" \
        2>"$scratch/xvfb.err" &
    XVFB_PID=$!
    wait_for test -s "$scratch/display" || {
        echo "Xvfb did not start: $(cat "$scratch/xvfb.err")" >&2
        return 1
    }
    export DISPLAY=":$(head -n1 "$scratch/display")"
    unset WAYLAND_DISPLAY SDL_VIDEODRIVER MORVALA_DISPLAY
}

# The id of a shown top-level window titled exactly $1, if there is one. (xwininfo sees the
# message boxes too, which xdotool's search does not; it also lists a window created hidden,
# which cannot take the focus until it is shown.)
window_titled() {
    local id
    for id in $(xwininfo -root -children 2>/dev/null | grep -F " \"$1\": (" | awk '{ print $1 }'); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && { echo "$id"; return 0; }
    done
    return 1
}

# Waits as wait_for does for a window titled $1 and prints its id.
wait_for_window() {
    wait_for window_titled "$1"
}

# The colour at $2, $3 of the picture $1 (a file, or a window id), as #RRGGBB.
pixel() {
    picture "$1" -crop "1x1+$2+$3" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -n1
}

# How many pixels of the colour $2 (#RRGGBB) lie in the region $3 (WxH+X+Y) of the picture $1.
pixels_of_colour() {
    picture "$1" -crop "$3" -depth 8 txt:- | grep -c "$2" || true
}

# Whether the program's picture $1 (a file) shows the distance: white text at the bottom right,
# and no prompt left at the centre.
shows_distance() {
    [ "$(pixels_of_colour "$1" '#FFFFFF' 100x18+220+222)" -ge 20 ] &&
        [ "$(pixels_of_colour "$1" '#FFFFFF' 200x18+60+112)" -eq 0 ]
}

# Prints what is wrong with the rectangle around the patch in the program's picture $1 and
# fails, unless it is drawn all round in one colour, red with equal green and blue.
patch_frame_problem() {
    local colour point
    colour=$(pixel "$1" 94 100)
    [[ "$colour" =~ ^#FF([0-9A-F]{2})([0-9A-F]{2})$ ]] &&
        [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ] ||
        { echo "no patch frame at x 94: $colour"; return 1; }
    for point in "224 100" "150 54" "150 184" "95 150" "223 150"; do
        [ "$(pixel "$1" $point)" = "$colour" ] ||
            { echo "the patch frame differs at $point"; return 1; }
    done
}

# Converts a picture file, or a window's contents, with ImageMagick's options.
picture() {
    local source=$1
    shift
    if [ -f "$source" ]; then
        convert "$source" "$@"
    else
        import -window "$source" "$@"
    fi
}

# The frame of a test that runs a program on a virtual display: a scratch folder, the
# program's pid in $program, all of it stopped on exit, and fail(), which says why and shows
# the program's stderr ($scratch/err). $1 names the test in its messages. A test with more to
# stop defines stop_more; one with more to show defines its own fail after this.
begin_program_test() {
    program_test_name=$1
    scratch=$(mktemp -d)
    program=
    trap end_program_test EXIT
}

end_program_test() {
    [ -n "$program" ] && kill "$program" 2>/dev/null || true
    if declare -F stop_more >/dev/null; then stop_more; fi
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$scratch"
}

# Waits up to 20 seconds (or $end_seconds) for the test's program to end and sets `status` to
# its exit code.
wait_for_program() {
    timeout "${end_seconds:-20}" tail --pid="$program" -f /dev/null || fail "the program did not end"
    status=0
    wait "$program" || status=$?
    program=
}

# Closes the program's window as its close button would ($close_request, on $window) and
# expects the program to end with exit code 0.
close_program() {
    "$close_request" "$window"
    wait_for_program
    [ "$status" = 0 ] || fail "closing the window ended with exit code $status, not 0"
}

# Whether two colours (#RRGGBB) are near enough, each channel within 40: JPEG and scaling leave
# a colour a few steps off.
close_to() {
    local a=$1 b=$2 i
    for i in 1 3 5; do
        local x=$((16#${a:i:2})) y=$((16#${b:i:2}))
        [ $((x > y ? x - y : y - x)) -le 40 ] || return 1
    done
}

fail() {
    echo "$program_test_name: $*" >&2
    echo "--- program's stderr:" >&2
    cat "$scratch/err" >&2 2>/dev/null || true
    exit 1
}

# A whole session with the synthetic camera, driven as a user would: the window, eight presses
# of space, the distance and the rectangle in one colour, then the close button and exit code
# 0. $1: the program that asks a window to close; the rest: the command that starts Morvala.
# Runs inside begin_program_test's frame, on a virtual display.
run_synthetic_session() {
    local close_request=$1
    shift
    MORVALA_CAMERA=synthetic "$@" 2>"$scratch/err" &
    program=$!
    local window
    window=$(wait_for_window Morvala) || fail "no window titled Morvala appeared"
    xwininfo -id "$window" | grep -q 'Width: 320' || fail "the client area is not 320 wide"
    xwininfo -id "$window" | grep -q 'Height: 240' || fail "the client area is not 240 high"
    xdotool windowfocus --sync "$window"
    local press
    for press in 1 2 3 4 5 6 7 8; do
        xdotool key --window "$window" space
    done
    local shot=$scratch/recognising.png problem
    recognising_shown() { import -window "$window" "$shot" && shows_distance "$shot"; }
    wait_for recognising_shown || fail "after eight presses no distance is shown, or a prompt is"
    problem=$(patch_frame_problem "$shot") || fail "$problem"
    close_program
}
