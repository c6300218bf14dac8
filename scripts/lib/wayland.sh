# Shell helpers for running Morvala under a real Wayland compositor, headless: weston (as
# whoever runs it, root too) or sway (never as root: as root it runs as a user made for it).
# Sourced after xvfb.sh, whose wait_for, pixel and program-test frame they use. Each compositor
# offers the same few functions, set by start_weston or start_sway:
#   window_content TITLE  "X Y WIDTH HEIGHT": where the inside of the window titled TITLE lies on
#                         the desktop (in the desktop's units; fails while there is none)
#   shoot FILE [X Y W H]  a screenshot of the desktop, or of that part of it, in the output's
#                         pixels
#   press KEY...          key presses and releases, one after the other: space or Return
#   close_window TITLE    what a user does to close that window

# The name of a Wayland socket in the folder $1, if there is one.
wayland_socket_in() {
    local socket
    for socket in "$1"/wayland-*; do
        [ -S "$socket" ] && { basename "$socket"; return 0; }
    done
    return 1
}

# --- weston ---
# Its headless backend has no input devices: a module of the tests' own (weston_test_seat.c)
# adds a seat, which presses keys, clicks and tells where windows are, through two named pipes.

weston_request() {
    echo "$*" >&7
    local answer
    read -r -t 20 answer <&8 || return 1
    echo "$answer"
}

# Starts weston headless with its desktop shell, output scale $2 and, when $1 names it, the test
# seat module; exports WAYLAND_DISPLAY and XDG_RUNTIME_DIR. Stopped by stop_compositors.
start_weston() {
    local module=$1 scale=$2 runtime
    runtime=$(mktemp -d "$scratch/weston.XXXX")
    chmod 700 "$runtime"
    local options=(--backend=headless-backend.so --use-pixman --width=1024 --height=768
        "--scale=$scale" --idle-time=0 --socket=wayland-test
        # Lets weston-screenshooter take the desktop's picture.
        --debug)
    if [ -n "$module" ]; then
        mkfifo "$runtime/control" "$runtime/replies"
        exec 7<>"$runtime/control" 8<>"$runtime/replies"
        options+=("--modules=$module")
    fi
    MORVALA_WESTON_CONTROL=$runtime/control MORVALA_WESTON_REPLIES=$runtime/replies \
        XDG_RUNTIME_DIR=$runtime weston "${options[@]}" >"$runtime/log" 2>&1 &
    compositor_pids+=($!)
    export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-test
    wait_for test -S "$runtime/wayland-test" || { cat "$runtime/log" >&2; return 1; }
    window_content() {
        local answer
        answer=$(weston_request "where $1") && [ "$answer" != none ] && echo "$answer"
    }
    shoot() {
        local file=$1 shots
        shots=$(mktemp -d "$scratch/shots.XXXX")
        local part=()
        [ $# = 5 ] && part=(-crop "$4x$5+$2+$3" +repage)
        (cd "$shots" && timeout 20 weston-screenshooter) &&
            convert "$shots"/*.png "${part[@]}" "$file"
        local status=$?
        rm -rf "$shots"
        return $status
    }
    press() {
        local key
        for key in "$@"; do
            case $key in  # evdev key codes
                space) weston_request "key 57" >/dev/null || return 1 ;;
                Return) weston_request "key 28" >/dev/null || return 1 ;;
                *) return 1 ;;
            esac
        done
    }
    # The close button that libdecor draws at the right of the title bar, above the window's
    # inside: 32 wide, 24 high.
    close_window() {
        local x y width height
        read -r x y width height < <(window_content "$1") || return 1
        weston_request "click $((x + width - 16)) $((y - 12))" >/dev/null
    }
}

# --- sway ---

sway_user=
# Users left behind by runs that were killed, named after their test's process.
remove_stale_sway_users() {
    local user
    for user in $(getent passwd | cut -d: -f1 | grep '^morvala-wl-[0-9]*$'); do
        kill -0 "${user#morvala-wl-}" 2>/dev/null || userdel "$user" 2>/dev/null || true
    done
}

# Starts sway headless with output scale $1 and a virtual keyboard plugged in; exports
# WAYLAND_DISPLAY, XDG_RUNTIME_DIR and SWAYSOCK. As root, sway runs as a user made for it, whom
# stop_compositors removes again.
start_sway() {
    local scale=$1 runtime
    runtime=$(mktemp -d "$scratch/sway.XXXX")
    chmod 700 "$runtime"
    printf 'output HEADLESS-1 resolution 1024x768 position 0 0 scale %s\nxwayland disable\n' \
        "$scale" >"$runtime/config"
    local as_user=()
    if [ "$(id -u)" = 0 ]; then
        remove_stale_sway_users
        sway_user=morvala-wl-$$
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
            "$sway_user"
        chown -R "$sway_user" "$runtime"
        chmod 711 "$scratch"
        as_user=(setpriv "--reuid=$sway_user" "--regid=$(id -g "$sway_user")" --clear-groups)
    fi
    "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" \
        WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        sway -c "$runtime/config" >"$runtime/log" 2>&1 &
    compositor_pids+=($!)
    export XDG_RUNTIME_DIR=$runtime
    WAYLAND_DISPLAY=$(wait_for wayland_socket_in "$runtime") ||
        { cat "$runtime/log" >&2; return 1; }
    export WAYLAND_DISPLAY
    local ipc
    for ipc in "$runtime"/sway-ipc.*.sock; do export SWAYSOCK=$ipc; done
    wait_for test -S "$SWAYSOCK" || { cat "$runtime/log" >&2; return 1; }
    plug_keyboard || return 1
    window_content() {
        swaymsg -t get_tree -r | jq -er --arg title "$1" '
            .. | objects | select(.name == $title and .pid != null) |
            "\(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y) \(.window_rect.width) \(.window_rect.height)"' |
            head -n1 | grep .
    }
    shoot() {
        local part=()
        [ $# = 5 ] && part=(-g "$2,$3 $4x$5")
        timeout 20 grim "${part[@]}" "$1"
    }
    press() {
        local keys=() key
        for key in "$@"; do keys+=(-k "$key"); done
        wtype "${keys[@]}" && plug_keyboard
    }
    # sway draws no close button: a user closes a window through sway, as this does.
    close_window() {
        swaymsg "[title=\"^$1\$\"] kill" >/dev/null
    }
}

# A keyboard that stays plugged in, so that the seat has one before a program starts: a
# keyboard appearing with the first key press would reach a client only after that key. Plugged
# in anew after each press, as the seat forgets it once the pressing one is gone, and SDL 2.26
# crashes on a seat with keyboards but none in use.
sway_keyboard=
sway_keyboards() {
    [ "$(swaymsg -t get_inputs -r | jq '[.[] | select(.type == "keyboard")] | length')" = "$1" ]
}
plug_keyboard() {
    if [ -n "$sway_keyboard" ]; then
        kill "$sway_keyboard" 2>/dev/null
        wait "$sway_keyboard" 2>/dev/null || true
    fi
    wait_for sway_keyboards 0 || return 1
    wtype -s 86400000 >/dev/null 2>&1 &
    sway_keyboard=$!
    wait_for sway_keyboards 1
}

compositor_pids=()
stop_compositors() {
    if [ -n "$sway_keyboard" ]; then
        kill "$sway_keyboard" 2>/dev/null || true
        sway_keyboard=
    fi
    local pid
    for pid in "${compositor_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${compositor_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    compositor_pids=()
    if [ -n "$sway_user" ]; then
        userdel "$sway_user" 2>/dev/null || true
        sway_user=
    fi
}
