#!/usr/bin/env bash
# The whole program on a virtual display in the vivid guest (guest_tests.sh), with vivid at
# /dev/video0: its bars upright in their colours; each fault vivid injects, after which the
# picture is live again (consecutive screenshots differ: vivid's counters move) and stderr has
# the lost and back lines the fault calls for and nothing else; 5 and 60 frames a second; and
# the close button, which ends each run with exit code 0. Prints what each fault made the
# program say and how long, in the guest's time, until the picture was live again.
# Usage: program_test.sh MORVALA CLOSE-REQUEST-PROGRAM WINDOW-PIXELS-PROGRAM OFFER-LIBRARY
#        [SANITIZER-RUNTIME, which must be preloaded first]
set -euo pipefail
morvala=$1
close_request=$2
window_pixels=$3
offer_library=$4
preload=$offer_library
[ $# -ge 5 ] && preload="$5:$offer_library"
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
# The program ends slowly on an emulated CPU, under the sanitizers slower still; waits last at
# most two minutes: on a busy machine far longer than anything takes, and still an end to a hang.
end_seconds=120
wait_seconds=120

begin_program_test "vivid program test"
start_virtual_display "$scratch" || fail "no virtual display"

vivid() { v4l2-ctl -d /dev/video0 "$@" >/dev/null; }
uptime_now() {
    local seconds rest
    read -r seconds rest </proc/uptime
    echo "$seconds"
}
seconds_since() { awk -v start="$1" -v now="$(uptime_now)" 'BEGIN { printf "%.1f", now - start }'; }

# Starts the program on /dev/video0, with vivid offering only what $1 says ("YUYV 320x180")
# when it says anything, and sets `window`.
start_program() {
    if [ -n "$1" ]; then
        VIVID_OFFER=$1 LD_PRELOAD=$preload MORVALA_CAMERA=/dev/video0 "$morvala" 2>"$scratch/err" &
    else
        MORVALA_CAMERA=/dev/video0 "$morvala" 2>"$scratch/err" &
    fi
    program=$!
    window=$(wait_for_window Morvala) || fail "no window titled Morvala appeared"
}

# The middle six of vivid's eight 100% bars, which are what a 16:9 picture's 4:3 centre
# shows, read below the text vivid writes at the top and above the prompt at the bottom.
bar_colours=("#FFFF00" "#00FFFF" "#00FF00" "#FF00FF" "#FF0000" "#0000FF")
bar_points=(27 200 80 200 133 200 187 200 240 200 293 200)
# The window shows the bars, and not what it showed when last looked at.
last_seen=
live() {
    local seen
    seen=($("$window_pixels" "$window" "${bar_points[@]}")) || return 1
    local bar
    for bar in "${!bar_colours[@]}"; do
        close_to "${seen[bar]}" "${bar_colours[bar]}" || return 1
    done
    local previous=$last_seen
    last_seen=${seen[-1]}
    [ -n "$previous" ] && [ "$previous" != "$last_seen" ]
}
wait_live() {
    last_seen=
    wait_for live
}

lost_line="morvala: camera /dev/video0: no picture, reopening"
back_line="morvala: camera /dev/video0: back"
lines_said() { wc -l <"$scratch/err"; }
said_after() { # $1 lines already said, $2 the line wanted after them
    local lines line
    mapfile -t -s "$1" lines <"$scratch/err"
    for line in "${lines[@]}"; do
        [ "$line" = "$2" ] && return 0
    done
    return 1
}
what_was_said() { # $1 lines already said
    tail -n +$(($1 + 1)) "$scratch/err" | sed 's/^morvala: camera \/dev\/video0: //' |
        paste -sd '|' | sed 's/|/; /g; s/^$/nothing/'
}

# Injects a fault with vivid's controls (v4l2-ctl -c NAME=VALUE, in turn), then waits for the
# program to say the camera is lost (when $2 is "lost"), applies the controls after "--" if
# any, waits for it to say "back", and for the picture to be live. Then nothing else may have
# been said. Reports when each was seen, in seconds from the fault.
fault() { # $1 name, $2 lost or kept, $3... controls [-- controls]
    local name=$1 effect=$2
    shift 2
    local before started seen=
    before=$(lines_said)
    started=$(uptime_now)
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        vivid -c "$1"
        shift
    done
    [ $# -gt 0 ] && shift
    local expected=
    if [ "$effect" = lost ]; then
        wait_for said_after "$before" "$lost_line" || fail "$name: the lost camera is not said"
        seen="lost after $(seconds_since "$started") s, "
        local control
        for control in "$@"; do vivid -c "$control"; done
        wait_for said_after "$before" "$back_line" || fail "$name: the camera is not said back"
        seen+="back after $(seconds_since "$started") s, "
        expected=$(printf '%s\n%s' "$lost_line" "$back_line")
    fi
    wait_live || fail "$name: the picture is not live again"
    seen+="live after $(seconds_since "$started") s"
    local after
    after=$(tail -n +$((before + 1)) "$scratch/err")
    [ "$after" = "$expected" ] || fail "$name: said \"$after\", not \"$expected\""
    echo "vivid: $name: said $(what_was_said "$before"); $seen"
}

# vivid's 100% bars, with everything its text shows written over them at the top.
vivid -c test_pattern=1 -c osd_text_mode=0
vivid -v width=640,height=360,pixelformat=YUYV -p 30

started=$(uptime_now)
start_program ""
wait_live || fail "vivid's bars are not shown live: $(cat "$scratch/err")"
echo "vivid: the program's first live picture $(seconds_since "$started") s after its start," \
    "streaming $(v4l2-ctl -d /dev/video0 --get-fmt-video | awk -F': ' '/Pixel Format|Width/ { printf "%s ", $2 }')"

fault "half the buffers dropped" kept percentage_of_dropped_buffers=50
vivid -c percentage_of_dropped_buffers=0
fault "a buffer flagged as damaged" kept inject_v4l2_buf_flag_error=1
fault "VIDIOC_QBUF refused" lost inject_vidioc_qbuf_error=1
fault "a fatal streaming error" lost inject_fatal_streaming_error=1
fault "VIDIOC_REQBUFS refused at the reopen" lost inject_vidioc_reqbufs_error=1 \
    inject_fatal_streaming_error=1
fault "VIDIOC_STREAMON refused at the reopen" lost inject_vidioc_streamon_error=1 \
    inject_fatal_streaming_error=1
fault "unplugged and replugged" lost disconnect=1
fault "every buffer dropped, then none" lost percentage_of_dropped_buffers=100 -- \
    percentage_of_dropped_buffers=0
close_program

# The slowest and fastest rates: vivid offers 60 a second only at 320x180. (The largest size is
# the source's check: the program never asks for it, and how soon the emulated CPU makes such a
# frame is no part of the program.)
rate_run() { # $1 what vivid offers ("" for all it has), $2 size, $3 frames a second
    local width=${2%x*} height=${2#*x}
    vivid -v "width=$width,height=$height,pixelformat=YUYV" -p "$3"
    local started
    started=$(uptime_now)
    start_program "$1"
    wait_live || fail "$2 at $3 a second: the bars are not shown live"
    local first
    first=$(seconds_since "$started")
    wait_live && wait_live || fail "$2 at $3 a second: the picture is not live"
    v4l2-ctl -d /dev/video0 --get-fmt-video | grep -q "Width/Height *: $width/$height" ||
        fail "$2 at $3 a second: another size was streamed"
    v4l2-ctl -d /dev/video0 --get-parm | grep -q "Frames per second: $3.000" ||
        fail "$2 at $3 a second: another rate was streamed"
    [ ! -s "$scratch/err" ] || fail "$2 at $3 a second: said \"$(cat "$scratch/err")\""
    close_program
    echo "vivid: $2 at $3 a second: live $first s after the start; said nothing"
}
rate_run "" 640x360 5
rate_run "YUYV 320x180" 320x180 60
echo "vivid program test: passed"
